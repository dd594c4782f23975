/*
 * Keeps the cloud's counters under one mutex and renders them as Prometheus text. Request and
 * verdict counts live in ordered maps, so render writes each series sorted by its labels.
 * Judgement times go into cumulative buckets plus a count and a sum, and the count also serves as
 * the +Inf bucket. The paused-subject gauge is not stored; render takes it as an argument.
 */
#include "CloudMetrics.h"

#include <cstdio>
#include <set>

#include "VerdictCheckNames.h"

namespace {

// A label value with the escapes the text format asks for.
std::string labelValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    // Backslash and quote get a leading backslash; a newline becomes a backslash followed by n.
    if (c == '\\' || c == '"') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

std::string number(double value) {
  char text[32];
  // %.9g prints the bucket bounds without trailing zeros: 0.025 as 0.025 and 10 as 10.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

void CloudMetrics::countRequest(const std::string& endpoint, int status) {
  std::lock_guard lock(mutex_);
  ++requests_[{endpoint, status}];
}

void CloudMetrics::countVerdict(bool passed, const std::vector<std::string>& reasons) {
  std::lock_guard lock(mutex_);
  // A set, so three reasons from the same check count the verdict once under that check, and a
  // verdict with no reasons counts nowhere. The map keys keep the views that verdictCheckOf
  // returns, so the text they point to must outlive this object.
  std::set<std::string_view> checks;
  for (const std::string& reason : reasons) checks.insert(verdictCheckOf(reason));
  for (std::string_view check : checks) ++verdicts_[{passed ? "pass" : "fail", check}];
}

void CloudMetrics::observeJudgement(double seconds) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < kJudgementBuckets.size(); ++i) {
    // Buckets are cumulative: 0.3 seconds raises the 0.5, 1, 2.5, 5 and 10 buckets.
    if (seconds <= kJudgementBuckets[i]) ++judgementBuckets_[i];
  }
  ++judgementCount_;
  judgementSum_ += seconds;
}

std::string CloudMetrics::render(size_t pausedSubjects) const {
  std::lock_guard lock(mutex_);
  std::string text = "# HELP kyld_cloud_requests_total Requests answered, by endpoint and HTTP status.\n"
                     "# TYPE kyld_cloud_requests_total counter\n";
  for (const auto& [key, count] : requests_) {
    text += "kyld_cloud_requests_total{endpoint=\"" + labelValue(key.first) + "\",status=\"" +
            std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
  }
  text += "# HELP kyld_cloud_verdicts_total Verdicts, by outcome and each check their reasons come from.\n"
          "# TYPE kyld_cloud_verdicts_total counter\n";
  for (const auto& [key, count] : verdicts_) {
    text += "kyld_cloud_verdicts_total{verdict=\"" + key.first + "\",check=\"" + std::string(key.second) + "\"} " +
            std::to_string(count) + "\n";
  }
  text += "# HELP kyld_cloud_judgement_seconds Time to judge one verification message.\n"
          "# TYPE kyld_cloud_judgement_seconds histogram\n";
  for (size_t i = 0; i < kJudgementBuckets.size(); ++i) {
    text += "kyld_cloud_judgement_seconds_bucket{le=\"" + number(kJudgementBuckets[i]) + "\"} " +
            std::to_string(judgementBuckets_[i]) + "\n";
  }
  text += "kyld_cloud_judgement_seconds_bucket{le=\"+Inf\"} " + std::to_string(judgementCount_) + "\n";
  text += "kyld_cloud_judgement_seconds_sum " + number(judgementSum_) + "\n";
  text += "kyld_cloud_judgement_seconds_count " + std::to_string(judgementCount_) + "\n";
  text += "# HELP kyld_cloud_paused_subjects Clients and devices the failure limiter pauses now.\n"
          "# TYPE kyld_cloud_paused_subjects gauge\n";
  text += "kyld_cloud_paused_subjects " + std::to_string(pausedSubjects) + "\n";
  return text;
}
