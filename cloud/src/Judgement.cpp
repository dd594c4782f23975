/*
 * Judges evidence against its session by running the time, colour history and image checks, and
 * then the frame source check when the policy asks for it. Every reason is gathered instead of
 * stopping at the first. The verdict passes only when no check gave a reason, and it then carries
 * the single reason "all checks passed".
 */
#include "Judgement.h"

#include "FrameSourcePolicy.h"
#include "ImageCheck.h"

namespace {

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::vector<std::string> judgeTime(const CloudSession& session, int64_t currentTime, int64_t skew) {
  // With skew 60, a session created at 1000 and expiring at 1300 accepts any currentTime from 940
  // to 1360.
  if (currentTime < session.createdAt - skew || currentTime > session.expiresAt + skew) {
    return {"currentTime lies outside the session"};
  }
  return {};
}

std::vector<std::string> judgeImages(const VerifyEvidence& evidence, const JudgementPolicy& policy,
                                     const std::function<void(size_t, const DecodedImage&)>& acceptedImage) {
  if (evidence.images.empty()) return {"the message holds no image"};
  std::vector<std::string> reasons;
  for (size_t i = 0; i < evidence.images.size(); ++i) {
    std::function<void(const DecodedImage&)> accepted;
    // The lambda captures i by reference, and it is called only inside checkEvidenceImage during
    // this iteration, so it sees the current index.
    if (acceptedImage) accepted = [&](const DecodedImage& image) { acceptedImage(i, image); };
    append(reasons, checkEvidenceImage(evidence.images[i], policy.imageWidth, policy.imageHeight,
                                       "image " + std::to_string(i + 1), accepted));
  }
  return reasons;
}

std::vector<std::string> judgeHistory(const CloudSession& session, const VerifyEvidence& evidence,
                                      const JudgementPolicy& policy) {
  if (!evidence.history) return {"the message holds no colour history"};
  if (!hasColourfulAction(session.actions)) {
    // Without a colourful action, the history must be exactly "empty".
    if (*evidence.history != "empty") return {"colour history present although the session had no colourful action"};
    return {};
  }
  if (*evidence.history == "empty") return {"colour history is empty although the session had a colourful action"};
  return judgeColourHistory(*evidence.history, session.colours, policy.colour);
}

}  // namespace

bool hasColourfulAction(int64_t actions) {
  // Reads the decimal digits from the last one: 3614 yields 4, then 1, then 6, which is found.
  // Zero or a negative list never enters the loop and has no colourful action.
  for (; actions > 0; actions /= 10) {
    if (actions % 10 == 6) return true;
  }
  return false;
}

Verdict judgeEvidence(const CloudSession& session, const VerifyEvidence& evidence, const JudgementPolicy& policy,
                      const std::function<void(size_t, const DecodedImage&)>& acceptedImage) {
  Verdict verdict;
  append(verdict.reasons, judgeTime(session, evidence.currentTime, policy.clockSkew));
  append(verdict.reasons, judgeHistory(session, evidence, policy));
  append(verdict.reasons, judgeImages(evidence, policy, acceptedImage));
  if (policy.requireCamera) append(verdict.reasons, judgeFrameSource(evidence.frameOrigin));
  verdict.passed = verdict.reasons.empty();
  if (verdict.passed) verdict.reasons.push_back("all checks passed");
  return verdict;
}
