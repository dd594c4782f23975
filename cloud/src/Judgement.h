// The verdict on an accepted upload: the evidence against the session it was issued for.
#pragma once

#include "CloudStore.h"
#include "ColourJudge.h"
#include "ImageCheck.h"
#include "UploadParser.h"

#include <functional>
#include <string>
#include <vector>

struct JudgementPolicy {
  int imageWidth = 480;
  int imageHeight = 640;
  int64_t clockSkew = 60;  // seconds the device's clock may differ from ours
  ColourRule colour;
  // Only frames from a physical camera pass (FrameSourcePolicy.h).
  bool requireCamera = false;
};

struct Verdict {
  bool passed = false;
  std::vector<std::string> reasons;
};

// True when the action list holds the colourful action (6).
bool hasColourfulAction(int64_t actions);

// The verdict on the evidence. `acceptedImage`, when given, is shown each image that passed
// its own checks, decoded, with its index in the evidence: the only images ever decoded are
// those of the expected size, and the caller needs no second decoding of its own.
Verdict judgeEvidence(const CloudSession& session, const VerifyEvidence& evidence, const JudgementPolicy& policy,
                      const std::function<void(size_t, const DecodedImage&)>& acceptedImage = {});
