// The flat predictor that the wrapper runs, against dlib's shape_predictor holding the same
// values: the very same points on real frames (the portrait, the selfie frame and the
// virtual subject in several poses) for faces found, moved, cut by the frame's edge; and the
// leaf stream decoded alike on one thread, on two and bit by bit, damaged streams refused.
#include <gtest/gtest.h>

#include <dlib/image_processing/frontal_face_detector.h>

#include <cstring>

#include "ModelFixtures.h"
#include "dlibwrapper/DlibImageConversion.h"
#include "dlibwrapper/EmbeddedModel.h"
#include "dlibwrapper/KyDlibWrapper.h"
#include "platform/virtualsubject/KyPortraitWarper.h"

using namespace kyvorinfo::morlin;
using namespace landmarktest;

namespace {

using Image = dlib::array2d<dlib::bgr_pixel>;

struct Scene {
  std::string name;
  std::shared_ptr<Image> image;
};

std::shared_ptr<Image> imageOfFrame(const KySampleBuffer& frame) {
  auto image = std::make_shared<Image>();
  copyFrameToDlibImage(frame, *image);
  return image;
}

std::vector<Scene> realScenes() {
  std::vector<Scene> scenes;
  auto portrait = std::make_shared<Image>();
  UIImageToDlibImage(portraitImage(), *portrait, true);
  scenes.push_back({"portrait", portrait});
  scenes.push_back({"selfie frame", imageOfFrame(portraitFrame())});

  std::string error;
  std::optional<KyPortrait> subject = KyPortrait::load(KyPortrait::kDefaultPath, 480, 640, error);
  EXPECT_TRUE(subject) << error;
  if (!subject) return scenes;
  const KyPortraitWarper warper(std::move(*subject));
  struct Pose {
    std::string name;
    KySubjectPose pose;
  };
  std::vector<Pose> poses(5);
  poses[0].name = "subject at rest";
  poses[1].name = "subject blinking";
  poses[1].pose.eyesClosed = 1;
  poses[2].name = "subject turned, mouth open";
  poses[2].pose.yawDegrees = 20;
  poses[2].pose.mouthOpen = 12;
  poses[3].name = "subject nodding, tilted, noisy";
  poses[3].pose.pitchDegrees = 15;
  poses[3].pose.rollDegrees = 8;
  poses[3].pose.noise = 4;
  poses[4].name = "subject near";
  poses[4].pose.scale = 1.3;
  for (size_t i = 0; i < poses.size(); ++i) {
    scenes.push_back({poses[i].name, imageOfFrame(warper.render(poses[i].pose, i))});
  }
  return scenes;
}

// The face the finder sees, and rectangles around it that a tracker or a bad detection may
// give: moved, larger, smaller, and cut by the image's edges.
std::vector<dlib::rectangle> boxesIn(const Image& image) {
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  std::vector<dlib::rectangle> faces = detector(image);
  EXPECT_FALSE(faces.empty());
  const dlib::rectangle face = faces.empty() ? dlib::rectangle(0, 0, image.nc() / 2, image.nr() / 2) : faces[0];
  return {face,
          dlib::translate_rect(face, 7, -5),
          dlib::grow_rect(face, face.width() / 5),
          dlib::shrink_rect(face, face.width() / 6),
          dlib::translate_rect(face, -face.left() - face.width() / 2, 0),
          dlib::rectangle(image.nc() - 40, image.nr() - 40, image.nc() + 120, image.nr() + 120)};
}

void expectSamePoints(const dlib::full_object_detection& ours, const dlib::full_object_detection& theirs,
                      const std::string& where) {
  ASSERT_EQ(ours.num_parts(), theirs.num_parts()) << where;
  for (unsigned long i = 0; i < ours.num_parts(); ++i) {
    ASSERT_EQ(ours.part(i), theirs.part(i)) << where << ", part " << i;
  }
}

TEST(CompactPredictor, SamePointsAsDlibsPredictorWithTheSameValues) {
  CompactShapePredictor flat;
  dlib::shape_predictor reference;
  ASSERT_TRUE(loadModel(embeddedModelBytes(), reference).loaded);
  size_t position = 0;
  ModelCursor in{embeddedModelBytes(), position};
  std::string error;
  ASSERT_TRUE(load_shape_predictor_model(flat, in, error)) << error;
  ASSERT_EQ(flat.num_parts(), 68u);
  // Values beyond the 255 most frequent are held apart; the faces reach some of them.
  EXPECT_GT(flat.escapedValues(), 0u);

  size_t compared = 0;
  for (const Scene& scene : realScenes()) {
    const std::vector<dlib::rectangle> boxes = boxesIn(*scene.image);
    for (size_t b = 0; b < boxes.size(); ++b) {
      expectSamePoints(flat(*scene.image, boxes[b]), reference(*scene.image, boxes[b]),
                       scene.name + ", box " + std::to_string(b));
      ++compared;
    }
  }
  EXPECT_EQ(compared, 7u * 6u);
}

TEST(CompactPredictor, SamePointsForAModelOfAnotherShape) {
  // Three cascades of five depth-3 trees over a 20-pixel pool: other strides than the
  // embedded model's, and codes longer than the decoder's table.
  dlib::shape_predictor tiny = tinyPredictor();
  const std::vector<uint8_t> bytes = writeModel(tiny);
  dlib::shape_predictor reference;
  ASSERT_TRUE(loadModel(bytes, reference).loaded);
  CompactShapePredictor flat;
  size_t position = 0;
  ModelCursor in{bytes, position};
  std::string error;
  ASSERT_TRUE(load_shape_predictor_model(flat, in, error)) << error;
  EXPECT_EQ(flat.shape().treeDepth, 3u);

  Image portrait;
  UIImageToDlibImage(portraitImage(), portrait, true);
  for (const dlib::rectangle& box : boxesIn(portrait)) expectSamePoints(flat(portrait, box), reference(portrait, box), "tiny");
}

// The wrapper reads frames in place; dlib's predictor here reads a copy of the frame as bgr
// pixels, and a predictor wrapped by the caller reads the frame in place too.
TEST(CompactPredictor, TheWrapperAnswersAsDlibsPredictorDid) {
  dlib::shape_predictor reference;
  ASSERT_TRUE(loadModel(embeddedModelBytes(), reference).loaded);
  const KyDlibWrapper withDlibs{dlib::shape_predictor(reference)};
  // A padded frame with alpha that is not opaque: neither may change a sampled intensity.
  const KySampleBuffer padded = portraitFrame(480 * 4 + 64);
  std::vector<uint8_t> bytes(padded.data(), padded.data() + padded.pixels->size());
  for (int32_t y = 0; y < padded.height; ++y) {
    for (int32_t x = 0; x < padded.width; ++x) bytes[y * padded.bytesPerRow + 4 * x + 3] = uint8_t(x * 7 + y);
  }
  const KySampleBuffer frame = KySampleBuffer::copyOf(bytes.data(), padded.width, padded.height, padded.bytesPerRow);
  const Image image = std::move(*imageOfFrame(frame));
  for (const dlib::rectangle& box : boxesIn(image)) {
    const KyFaceRect rect{static_cast<double>(box.left()), static_cast<double>(box.top()),
                          static_cast<double>(box.width()), static_cast<double>(box.height())};
    const std::vector<LandmarkList> ours = KyDlibWrapper::shareInstance().detecitonOnSampleBuffer(frame, {rect});
    const std::vector<LandmarkList> wrapped = withDlibs.detecitonOnSampleBuffer(frame, {rect});
    const dlib::full_object_detection theirs = reference(image, KyDlibWrapper::convertCGRectValueArray({rect}).front());
    ASSERT_EQ(ours[0].size(), 68u);
    ASSERT_EQ(wrapped[0].size(), 68u);
    for (size_t i = 0; i < ours[0].size(); ++i) {
      EXPECT_EQ(ours[0][i].x, theirs.part(i).x()) << i;
      EXPECT_EQ(ours[0][i].y, theirs.part(i).y()) << i;
      EXPECT_EQ(wrapped[0][i].x, theirs.part(i).x()) << i;
      EXPECT_EQ(wrapped[0][i].y, theirs.part(i).y()) << i;
    }
  }
  // The flat storage holds a byte per leaf value, not a float.
  EXPECT_LT(KyDlibWrapper::shareInstance().predictorBytes(), 16320000u + 2000000u);
}

// Every leaf value as the predictor holds it, escaped ones included.
std::vector<float> leafValuesOf(const CompactShapePredictor& predictor) {
  std::vector<float> values(predictor.shape().leafValueCount());
  for (size_t i = 0; i < values.size(); ++i) values[i] = predictor.leafValue(i);
  return values;
}

// The embedded model with its leaf stream changed: `cut` bytes taken off its end, or
// `extra` zero bytes added, the section's length following along.
std::vector<uint8_t> embeddedWithLeafStream(size_t cut, size_t extra) {
  std::vector<uint8_t> bytes(embeddedModelBytes().begin(), embeddedModelBytes().end());
  dlib::shape_predictor unused;
  const ModelLayout layout = loadModel(embeddedModelBytes(), unused).layout;
  uint64_t length = layout.sectionLength[6] - cut + extra;
  std::memcpy(bytes.data() + layout.sectionOffset[6], &length, sizeof length);
  bytes.resize(bytes.size() - cut);
  bytes.resize(bytes.size() + extra, 0);
  return bytes;
}

TEST(LeafStream, DecodedAlikeOnOneThreadOnTwoAndBitByBit) {
  std::vector<std::vector<float>> decoded;
  std::vector<uint64_t> bits;
  for (LeafDecoding decoding : {LeafDecoding::Table, LeafDecoding::TableTwoThreads, LeafDecoding::BitSerial}) {
    CompactShapePredictor predictor;
    size_t position = 0;
    ModelCursor in{embeddedModelBytes(), position};
    std::string error;
    ModelLayout layout;
    ASSERT_TRUE(load_shape_predictor_model(predictor, in, error, decoding, &layout)) << error;
    decoded.push_back(leafValuesOf(predictor));
    bits.push_back(layout.leafStreamBits);
  }
  ASSERT_EQ(decoded[0].size(), 16320000u);
  EXPECT_TRUE(decoded[0] == decoded[1]);
  EXPECT_TRUE(decoded[0] == decoded[2]);
  EXPECT_EQ(bits[0], bits[1]);
  EXPECT_EQ(bits[0], bits[2]);
}

TEST(LeafStream, DamagedStreamsAreRefusedHoweverDecoded) {
  struct Case {
    std::string name;
    size_t cut, extra;
    std::string error;
  };
  const Case cases[] = {
      {"last byte cut", 1, 0, "the stream ends before its last code"},
      {"a kilobyte cut", 1024, 0, "the stream ends before its last code"},
      {"bytes added", 0, 64, "bytes left over after the last code"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = embeddedWithLeafStream(c.cut, c.extra);
    for (LeafDecoding decoding : {LeafDecoding::Table, LeafDecoding::TableTwoThreads}) {
      CompactShapePredictor predictor;
      size_t position = 0;
      ModelCursor in{bytes, position};
      std::string error;
      EXPECT_FALSE(load_shape_predictor_model(predictor, in, error, decoding)) << c.name;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
      EXPECT_EQ(predictor.num_parts(), 0u) << c.name << ": the predictor stays untouched";
    }
  }
}

}  // namespace
