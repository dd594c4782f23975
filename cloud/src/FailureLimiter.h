// Slows down a client that keeps failing: after `maxFailures` failures within `window`
// seconds its requests are refused for `pause` seconds. Times are passed in (seconds since
// 1970) so the rule does not depend on a clock. The failures and pauses are kept in a ledger:
// in memory for one process, or in the cloud's database, so that several instances behind a
// load balancer count as one. Thread-safe when its ledger is.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// Where failures and pauses are written down, by subject (a client address, with a scope).
class FailureLedger {
 public:
  virtual ~FailureLedger() = default;
  virtual void addFailure(const std::string& subject, int64_t at) = 0;
  virtual int64_t countFailuresSince(const std::string& subject, int64_t since) = 0;
  virtual void clearFailures(const std::string& subject) = 0;
  virtual void pause(const std::string& subject, int64_t until) = 0;
  // 0 when the subject was never paused.
  virtual int64_t pausedUntil(const std::string& subject) = 0;
  virtual size_t pausedSubjects(int64_t now) = 0;
};

// The ledger of one process. Above 100000 subjects, idle ones are dropped, so a flood of
// made-up subjects cannot grow it without bound.
class MemoryFailureLedger final : public FailureLedger {
 public:
  void addFailure(const std::string& subject, int64_t at) override;
  int64_t countFailuresSince(const std::string& subject, int64_t since) override;
  void clearFailures(const std::string& subject) override;
  void pause(const std::string& subject, int64_t until) override;
  int64_t pausedUntil(const std::string& subject) override;
  size_t pausedSubjects(int64_t now) override;
  size_t trackedSubjects();

 private:
  struct Entry {
    std::deque<int64_t> failures;  // oldest first
    int64_t pausedUntil = 0;
  };
  void pruneIfLarge(int64_t now);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

class FailureLimiter {
 public:
  struct Rule {
    int maxFailures = 5;
    int64_t window = 180;
    int64_t pause = 120;
  };

  // In memory.
  FailureLimiter() : FailureLimiter(Rule{}) {}
  explicit FailureLimiter(Rule rule);
  // In a ledger shared with others; `scope` keeps this limiter's subjects apart from theirs.
  FailureLimiter(Rule rule, std::shared_ptr<FailureLedger> ledger, std::string scope);

  // False while the subject is paused.
  bool allowed(const std::string& subject, int64_t now);
  void recordFailure(const std::string& subject, int64_t now);
  // Subjects of this limiter's ledger refused at `now`.
  size_t pausedSubjects(int64_t now);

 private:
  Rule rule_;
  std::shared_ptr<FailureLedger> ledger_;
  std::string scope_;
};
