// The cloud's counters, answered at /metrics in the Prometheus text format: requests by
// endpoint and HTTP status, verdicts by the checks their reasons come from (a fixed set of
// names, see VerdictCheckNames.h), the time judgements take and the subjects the failure
// limiter pauses. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CloudMetrics {
 public:
  static constexpr std::array<double, 10> kJudgementBuckets{0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  void countRequest(const std::string& endpoint, int status);
  // Counts the verdict once under each check its reasons come from.
  void countVerdict(bool passed, const std::vector<std::string>& reasons);
  void observeJudgement(double seconds);

  std::string render(size_t pausedSubjects) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  std::map<std::pair<std::string, std::string_view>, uint64_t> verdicts_;  // by outcome and check
  std::array<uint64_t, kJudgementBuckets.size()> judgementBuckets_{};
  uint64_t judgementCount_ = 0;
  double judgementSum_ = 0;
};
