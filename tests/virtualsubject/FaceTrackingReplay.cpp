#include "FaceTrackingReplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "SubjectFrames.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "dlibwrapper/KyHogFaceRectSource.h"
#include "livingdetect/LDTComm.h"
#include "platform/camera/KyLibavFrameSource.h"
#include "platform/movie/KyMovieWriter.h"

namespace {

FrameAnswer judge(const KySampleBuffer& frame, KyFaceTracker& tracker, int32_t livingType, bool needImage) {
  const std::vector<KyFaceRect>& faces = tracker.faces();
  if (faces.size() != 1) {
    LDTComm::reset();
    return {faces.empty() ? FrameAnswer::Kind::NoFace : FrameAnswer::Kind::SeveralFaces, 0};
  }
  const KyFaceRect rect = faces.front();
  LandmarkList landmarks = KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, {rect}).front();
  tracker.fitted(landmarks, frame.width, frame.height);
  const FrameFace face{std::make_shared<const LandmarkList>(std::move(landmarks)),
                       {rect.x, rect.y, rect.width, rect.height}};
  return {FrameAnswer::Kind::Judged, dispatch(livingType, face, needImage).process()};
}

// A mid-grey wall with sensor noise.
KySampleBuffer emptyScene(uint64_t seed) {
  std::vector<uint8_t> pixels(480 * 640 * 4);
  uint64_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(124 + (state >> 61));
  }
  return KySampleBuffer::copyOf(pixels.data(), 480, 640);
}

// The frame's picture moved dx pixels sideways, the uncovered part mid grey.
KySampleBuffer shifted(const KySampleBuffer& frame, int dx) {
  std::vector<uint8_t> pixels(static_cast<size_t>(frame.width) * frame.height * 4, 128);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.data() + static_cast<size_t>(y) * frame.bytesPerRow;
    for (int32_t x = std::max(0, dx); x < std::min(frame.width, frame.width + dx); ++x) {
      std::copy_n(row + 4 * (x - dx), 4, &pixels[(static_cast<size_t>(y) * frame.width + x) * 4]);
    }
  }
  return KySampleBuffer::copyOf(pixels.data(), frame.width, frame.height);
}

// A second person's face: `face` of `other` scaled by `scale` (with half a face of margin around
// it), pasted with its top-left corner at (left, top) of the frame.
KySampleBuffer withSecondFace(const KySampleBuffer& frame, const KySampleBuffer& other, const KyFaceRect& face,
                              double scale, int left, int top) {
  std::vector<uint8_t> pixels(frame.data(), frame.data() + static_cast<size_t>(frame.bytesPerRow) * frame.height);
  const double margin = face.width / 2;
  const int side = static_cast<int>((face.width + 2 * margin) * scale);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int tx = left + x, ty = top + y;
      const int sx = static_cast<int>(face.x - margin + x / scale), sy = static_cast<int>(face.y - margin + y / scale);
      if (tx < 0 || ty < 0 || tx >= frame.width || ty >= frame.height) continue;
      if (sx < 0 || sy < 0 || sx >= other.width || sy >= other.height) continue;
      std::copy_n(other.data() + static_cast<size_t>(sy) * other.bytesPerRow + 4 * sx, 4,
                  &pixels[static_cast<size_t>(ty) * frame.bytesPerRow + 4 * tx]);
    }
  }
  return KySampleBuffer::copyOf(pixels.data(), frame.width, frame.height, frame.bytesPerRow);
}

int64_t frameMs(size_t index, int fps) { return static_cast<int64_t>(index) * 1000 / fps; }

}  // namespace

Replay replay(const Recording& frames, int32_t livingType, KyFaceTracker::Mode mode) {
  KyHogFaceRectSource finder(2);  // as a session finds faces
  KyFaceTracker tracker(mode);
  Replay run;
  bool haveBestImage = false;
  int64_t lastLookMs = 0;
  LDTComm::reset();
  for (const KySampleBuffer& frame : frames) {
    if (run.detections == 0 || frame.timestampMs - lastLookMs >= tracker.detectionInterval().count()) {
      tracker.detected(finder.faceRects(frame));
      lastLookMs = frame.timestampMs;
      ++run.detections;
    }
    const FrameAnswer answer = judge(frame, tracker, livingType, !haveBestImage);
    run.answers.push_back(answer);
    if (answer.kind != FrameAnswer::Kind::Judged) continue;
    if (answer.process == -100) haveBestImage = true;
    if (answer.process >= 100) break;
  }
  LDTComm::reset();
  return run;
}

namespace {

// The first answer of each stretch of answers the session acts on alike.
std::vector<FrameAnswer> runsOf(const std::vector<FrameAnswer>& answers) {
  std::vector<FrameAnswer> runs;
  for (const FrameAnswer& answer : answers) {
    if (runs.empty() || !runs.back().sameAction(answer)) runs.push_back(answer);
  }
  return runs;
}

// The largest distance, in frames, from an answer of `from` to one the session acts on alike in `in`.
size_t farthest(const std::vector<FrameAnswer>& from, const std::vector<FrameAnswer>& in) {
  size_t worst = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    size_t nearest = std::max(from.size(), in.size());
    for (size_t j = 0; j < in.size(); ++j) {
      if (in[j].sameAction(from[i])) nearest = std::min(nearest, i > j ? i - j : j - i);
    }
    worst = std::max(worst, nearest);
  }
  return worst;
}

}  // namespace

std::string describe(const std::vector<FrameAnswer>& answers) {
  std::string text;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i > 0 && answers[i].sameAction(answers[i - 1])) continue;
    const FrameAnswer& answer = answers[i];
    text += answer.kind == FrameAnswer::Kind::NoFace         ? "none"
            : answer.kind == FrameAnswer::Kind::SeveralFaces ? "many"
            : answer.inProgress()                            ? "progress"
                                                             : std::to_string(answer.process);
    text += "@" + std::to_string(i) + " ";
  }
  return text;
}

AnswerDistance distanceBetween(const std::vector<FrameAnswer>& a, const std::vector<FrameAnswer>& b) {
  AnswerDistance distance;
  const std::vector<FrameAnswer> runsA = runsOf(a), runsB = runsOf(b);
  distance.sameOrder = std::equal(runsA.begin(), runsA.end(), runsB.begin(), runsB.end(),
                                  [](const FrameAnswer& x, const FrameAnswer& y) { return x.sameAction(y); });
  distance.shift = std::max(farthest(a, b), farthest(b, a));
  distance.runs = runsA.size();
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || !(a[i] == b[i])) ++distance.differentValues;
    if (i >= a.size() || i >= b.size() || !a[i].sameAction(b[i])) {
      ++distance.differentFrames;
    } else if (a[i].inProgress()) {
      distance.progressGap = std::max(distance.progressGap, std::abs(a[i].process - b[i].process));
    }
  }
  return distance;
}

Recording renderTimeline(const KyPortraitWarper& subject, const KySubjectTimeline& timeline, int fps) {
  Recording frames;
  for (size_t i = 0; frameMs(i, fps) <= timeline.durationMs(); ++i) {
    frames.push_back(subject.render(timeline.poseAt(frameMs(i, fps)), i, frameMs(i, fps)));
  }
  return frames;
}

Recording comingsAndGoings(const KyPortraitWarper& subject, int fps) {
  KySubjectPose pose;
  pose.noise = 2;
  KySubjectPose shut = pose;
  shut.eyesClosed = 0.6;
  const KySampleBuffer second = subject.render(pose, 99);
  Recording frames;
  for (size_t i = 0; frameMs(i, fps) <= 6000; ++i) {
    const int64_t ms = frameMs(i, fps);
    const KySampleBuffer face = subject.render(ms >= 5200 && ms < 5450 ? shut : pose, i);
    KySampleBuffer frame;
    if (ms < 500 || (ms >= 3800 && ms < 4300)) {
      frame = emptyScene(i);                                                   // nobody there
    } else if (ms < 1000) {
      frame = shifted(face, static_cast<int>(std::lround(320 * (1000 - ms) / 500.0)));  // walks in
    } else if (ms >= 1800 && ms < 2800) {
      frame = withSecondFace(face, second, subject.portrait().face, 0.7, 0, 400);  // someone leans in
    } else if (ms >= 3200 && ms < 3800) {
      frame = shifted(face, -static_cast<int>(std::lround(400 * (ms - 3200) / 600.0)));  // walks off
    } else {
      frame = face;  // in place, back at once after 4300 ms, a blink at 5200 ms
    }
    frame.timestampMs = ms;
    frames.push_back(std::move(frame));
  }
  return frames;
}

Recording throughMovieFile(const Recording& frames, const std::string& path) {
  if (frames.empty()) return {};
  {
    KyMovieWriter writer(path);
    if (!writer.setUpVideoInput(KyMovieVideoSettings::forFrame(frames[0].width, frames[0].height))) return {};
    for (const KySampleBuffer& frame : frames) writer.appendVideoSampleBuffer(frame);
    writer.finishWriting({});
  }
  KyCaptureOptions options;
  options.paced = false;
  std::shared_ptr<KyLibavFrameSource> source = KyLibavFrameSource::videoFile(path, options);
  std::string error;
  if (!source->open(error)) return {};
  Recording played;
  for (KyFrameRead read = source->read(); read.status == KyFrameRead::Status::Frame; read = source->read()) {
    // Timed as recorded: the source stamps frames with the time it decoded them.
    read.frame.timestampMs = frames[std::min(played.size(), frames.size() - 1)].timestampMs;
    played.push_back(std::move(read.frame));
  }
  return played;
}
