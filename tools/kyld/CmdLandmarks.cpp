// kyld landmarks IMAGE: finds the faces in a PNG or JPEG picture and prints, one JSON line
// per face, its rectangle and its 68 landmarks from the embedded model:
//   {"rect":[x,y,width,height],"points":[[x,y],...]}
#include <dlib/image_io.h>
#include <kylivingdetection/KyLandmarkEngine.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "CommandLine.h"
#include "Commands.h"

namespace {

// dlib::load_image throws when the file cannot be read or decoded, and the exception text becomes
// the error. The pixels are then copied row by row into a tightly packed RGB buffer with no row
// padding. For example, a 640 x 480 picture gives 921600 bytes and a bytesPerRow of 1920.
bool loadPicture(const char* path, KyImage& image, std::string& error) {
  dlib::array2d<dlib::rgb_pixel> rgb;
  try {
    dlib::load_image(rgb, path);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // The KyImage takes over the buffer through this shared pointer, so the buffer outlives the dlib
  // array.
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  pixels->reserve(rgb.size() * 3);
  for (long y = 0; y < rgb.nr(); ++y) {
    for (long x = 0; x < rgb.nc(); ++x) pixels->insert(pixels->end(), {rgb[y][x].red, rgb[y][x].green, rgb[y][x].blue});
  }
  image.pixels = std::move(pixels);
  image.format = KyPixelFormat::RGB;
  image.width = static_cast<int32_t>(rgb.nc());
  image.height = static_cast<int32_t>(rgb.nr());
  image.bytesPerRow = image.width * 3;
  return true;
}

// "[a,b,...]" of whole numbers.
std::string integerList(std::initializer_list<double> values) {
  // The cast to long truncates toward zero, so 12.9 prints as 12 and -0.5 as 0. A comma goes
  // before every value but the first, because only after the first value is the text longer than
  // "[".
  std::string list = "[";
  for (double value : values) {
    if (list.size() > 1) list += ',';
    list += std::to_string(static_cast<long>(value));
  }
  return list + "]";
}

// The line is built by hand, and the points keep the order the engine returned them in.
std::string faceJson(const KyFaceRect& face, const std::vector<KyLandmarkPoint>& points) {
  std::string json = "{\"rect\":";
  json += integerList({face.x, face.y, face.width, face.height});
  json += ",\"points\":[";
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) json += ',';
    json += integerList({points[i].x, points[i].y});
  }
  return json + "]}";
}

}  // namespace

int kyldLandmarks(KyldArgs args) {
  if (args.empty()) return refuseCommandLine("landmarks", missingOption("IMAGE"));
  // A picture whose name starts with "-" is named as ./-picture.png.
  if (args[0][0] == '-') return refuseCommandLine("landmarks", unknownOption(args[0]));
  if (args.size() > 1) return refuseCommandLine("landmarks", unknownOption(args[1]));
  KyImage image;
  std::string error;
  if (!loadPicture(args[0], image, error)) {
    std::fprintf(stderr, "kyld landmarks: cannot read %s: %s\n", args[0], error.c_str());
    return 1;
  }
  // The picture is read first, so a bad picture is reported before any problem with the model. A
  // failed preload prints no faces.
  if (!KyLandmarkEngine::preload()) {
    std::fputs("kyld landmarks: the embedded landmark model is unusable\n", stderr);
    return 1;
  }
  // No faces found means no output at all and an exit status of 0.
  for (const KyFaceRect& face : KyLandmarkEngine::findFaces(image)) {
    std::puts(faceJson(face, KyLandmarkEngine::landmarks(image, face)).c_str());
  }
  return 0;
}
