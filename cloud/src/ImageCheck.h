// Checks one evidence image: a complete JPEG of the expected size that decodes without
// warnings, and the number of frontal faces in it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

struct JpegSize {
  int width = 0;
  int height = 0;
};

// The size the JPEG's header announces, read without decoding; nothing without start and end
// markers or a readable header.
std::optional<JpegSize> readJpegSize(const std::vector<uint8_t>& jpeg);

// Nothing when the bytes are not one whole JPEG (start and end markers, no decoder warning).
std::optional<DecodedImage> decodeCompleteJpeg(const std::vector<uint8_t>& jpeg);

// Frontal faces found by a HOG detector on the image.
int countFaces(const DecodedImage& image);

// Reasons why the image is no acceptable evidence; empty when it is. `label` names the
// image in the reasons ("image 1"). The size is read from the header first: an image of
// another size is never decoded. `accepted`, when given, is shown the decoded pixels of an
// image found acceptable (and only of such an image) before they are freed.
std::vector<std::string> checkEvidenceImage(const std::vector<uint8_t>& jpeg, int expectedWidth, int expectedHeight,
                                            const std::string& label,
                                            const std::function<void(const DecodedImage&)>& accepted = {});
