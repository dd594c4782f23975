// kyld-portraits OUT_DIR PHOTO...: writes each photograph (PNG or JPEG) as OUT_DIR/NAME.png
// and beside it every variant of PortraitVariants.h as OUT_DIR/NAME-VARIANT.png, with
// OUT_DIR/PORTRAITS.txt saying what each file is. A photograph that cannot be read, or shows no
// face, is reported and skipped; the exit status is 1 only when none was written.
#include <dlib/image_io.h>
#include <kylivingdetection/KyLandmarkEngine.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "PortraitVariants.h"

namespace {

// dlib::load_image picks the decoder and throws on unreadable input. The pixels are repacked into
// a tightly packed RGB KyImage with a stride of width × 3.
bool loadPhoto(const std::string& path, KyImage& image) {
  dlib::array2d<dlib::rgb_pixel> rgb;
  try {
    dlib::load_image(rgb, path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyld-portraits: cannot read %s: %s\n", path.c_str(), e.what());
    return false;
  }
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  pixels->reserve(rgb.size() * 3);
  for (long y = 0; y < rgb.nr(); ++y) {
    for (long x = 0; x < rgb.nc(); ++x) pixels->insert(pixels->end(), {rgb[y][x].red, rgb[y][x].green, rgb[y][x].blue});
  }
  image = KyImage{std::move(pixels), KyPixelFormat::RGB, static_cast<int32_t>(rgb.nc()), static_cast<int32_t>(rgb.nr()),
                  static_cast<int32_t>(rgb.nc()) * 3};
  return true;
}

// Reads three bytes per pixel as R, G, B, so the image must be RGB. Both loadPhoto and imageOf
// produce that format.
bool savePng(const KyImage& image, const std::filesystem::path& path) {
  dlib::array2d<dlib::rgb_pixel> rgb(image.height, image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.row(y);
    for (int32_t x = 0; x < image.width; ++x, p += 3) rgb[y][x] = dlib::rgb_pixel(p[0], p[1], p[2]);
  }
  try {
    dlib::save_png(rgb, path.string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyld-portraits: cannot write %s: %s\n", path.c_str(), e.what());
    return false;
  }
  return true;
}

// Writes the photograph and its variants; false when nothing could be written.
bool writeVariants(const std::string& source, const std::filesystem::path& outDir, std::ofstream& index) {
  // The order is: load, find the 68 landmarks, save the untouched photograph, then one file per
  // variant. Each saved file gets an index line.
  KyImage photo;
  if (!loadPhoto(source, photo)) return false;
  const KyPortraitFace face = kyPortraitFaceOf(photo);
  // kyPortraitFaceOf leaves marks empty when no face rectangle is found, so this one check covers
  // both no face and no landmarks.
  if (face.marks.size() != 68) {
    std::fprintf(stderr, "kyld-portraits: no face found in %s\n", source.c_str());
    return false;
  }
  // Output names come from the file stem. Photographs sharing a stem write to the same files, and
  // the later one overwrites the earlier.
  const std::string name = std::filesystem::path(source).stem().string();
  if (!savePng(photo, outDir / (name + ".png"))) return false;
  index << name << ".png\tthe photograph as it is (" << source << ")\n";
  for (const KyPortraitVariant& variant : kyPortraitVariants()) {
    const std::string file = name + "-" + variant.name + ".png";
    // A failed save stops the remaining variants of this photograph. The files and index lines
    // already written stay.
    if (!savePng(kyMakePortraitVariant(variant.name, photo, face), outDir / file)) return false;
    index << file << '\t' << variant.what << (variant.refused ? " (to be refused)" : "") << '\n';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kyld-portraits OUT_DIR PHOTO...\n", stderr);
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(outDir, error);
  if (error) {
    std::fprintf(stderr, "kyld-portraits: cannot create %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  // The model is checked once before any photograph, so an unusable model stops the run instead of
  // being reported for every photograph.
  if (!KyLandmarkEngine::preload()) {
    std::fputs("kyld-portraits: the embedded landmark model is unusable\n", stderr);
    return 1;
  }
  std::ofstream index(outDir / "PORTRAITS.txt");
  index << "# file\twhat it stands for (made by kyld-portraits)\n";
  int written = 0;
  // Counts only photographs whose writeVariants returned true. The exit status is 0 when at least
  // one did.
  for (int i = 2; i < argc; ++i) written += writeVariants(argv[i], outDir, index) ? 1 : 0;
  return written > 0 ? 0 : 1;
}
