/*
 * Keeps, for each subject, the times of its recent failures and a pause deadline in a
 * mutex-guarded map, and turns them into a rate rule. FailureLimiter prefixes each subject with
 * its scope and records the failure. It then counts the failures inside the window, and once the
 * count reaches maxFailures it pauses the key and clears its failures, so counting starts afresh.
 * allowed only compares now with the stored deadline.
 */
#include "FailureLimiter.h"

namespace {
constexpr size_t kPruneAbove = 100000;
}  // namespace

void MemoryFailureLedger::addFailure(const std::string& subject, int64_t at) {
  std::lock_guard lock(mutex_);
  pruneIfLarge(at);
  entries_[subject].failures.push_back(at);
}

int64_t MemoryFailureLedger::countFailuresSince(const std::string& subject, int64_t since) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(subject);
  if (it == entries_.end()) return 0;
  std::deque<int64_t>& failures = it->second.failures;
  while (!failures.empty() && failures.front() <= since) failures.pop_front();
  return static_cast<int64_t>(failures.size());
}

void MemoryFailureLedger::clearFailures(const std::string& subject) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(subject);
  if (it != entries_.end()) it->second.failures.clear();
}

void MemoryFailureLedger::pause(const std::string& subject, int64_t until) {
  std::lock_guard lock(mutex_);
  entries_[subject].pausedUntil = until;
}

int64_t MemoryFailureLedger::pausedUntil(const std::string& subject) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(subject);
  return it == entries_.end() ? 0 : it->second.pausedUntil;
}

size_t MemoryFailureLedger::pausedSubjects(int64_t now) {
  std::lock_guard lock(mutex_);
  size_t paused = 0;
  for (const auto& [subject, entry] : entries_) paused += now < entry.pausedUntil ? 1 : 0;
  return paused;
}

size_t MemoryFailureLedger::trackedSubjects() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// Drops subjects with no failure in the last hour and no pause in force.
void MemoryFailureLedger::pruneIfLarge(int64_t now) {
  // Pruning runs only when adding a failure finds at least 100000 subjects, and then scans the
  // whole map.
  if (entries_.size() < kPruneAbove) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto& failures = it->second.failures;
    const bool idle = (failures.empty() || failures.back() <= now - 3600) && now >= it->second.pausedUntil;
    it = idle ? entries_.erase(it) : std::next(it);
  }
}

FailureLimiter::FailureLimiter(Rule rule) : FailureLimiter(rule, std::make_shared<MemoryFailureLedger>(), "") {}

FailureLimiter::FailureLimiter(Rule rule, std::shared_ptr<FailureLedger> ledger, std::string scope)
    : rule_(rule), ledger_(std::move(ledger)), scope_(std::move(scope)) {}

bool FailureLimiter::allowed(const std::string& subject, int64_t now) {
  return now >= ledger_->pausedUntil(scope_ + subject);
}

void FailureLimiter::recordFailure(const std::string& subject, int64_t now) {
  const std::string key = scope_ + subject;
  ledger_->addFailure(key, now);
  // With the default rule (5 failures, 180 s window, 120 s pause), failures at 0, 30, 60, 90 and
  // 120 all lie after -60, so the count reaches 5 at 120 and the key is paused until 240.
  if (ledger_->countFailuresSince(key, now - rule_.window) >= rule_.maxFailures) {
    ledger_->pause(key, now + rule_.pause);
    ledger_->clearFailures(key);
  }
}

size_t FailureLimiter::pausedSubjects(int64_t now) { return ledger_->pausedSubjects(now); }
