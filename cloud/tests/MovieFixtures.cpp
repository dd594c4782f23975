/*
 * Builds video and image inputs for the cloud's tests: movies made by running the ffmpeg
 * command-line tool through the shell, and a PNG assembled byte by byte with zlib. ffmpegMovie is
 * the only function that runs ffmpeg, and it reads the result back through fileBytes.
 * sizeSwitchingMovie calls it twice to encode two raw H.264 streams, joins their bytes in a
 * scratch file, and calls it a third time to wrap them in MP4. pngDeclaring builds the signature
 * and three chunks through appendPngChunk, which writes each length and CRC with appendBigEndian.
 */
#include "MovieFixtures.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Writes the most significant byte first, as PNG's length and CRC fields require; 0x00000102
// becomes 00 00 01 02.
void appendBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk is its data length, four type bytes, the data, then a CRC-32 over type and data but not
// the length; `type` must point at four readable characters.
void appendPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  appendBigEndian(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  // Starting from 0 gives each chunk its own CRC rather than one that runs on from the previous
  // chunk.
  appendBigEndian(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

bool ffmpegAvailable() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ffmpegMovie(const fs::path& dir, const std::string& name, const std::string& arguments) {
  const fs::path path = dir / name;
  // -y overwrites a file left in the directory by an earlier call, and -nostdin keeps ffmpeg from
  // reading the test's standard input.
  const std::string command = "ffmpeg -nostdin -y -loglevel error " + arguments + " '" + path.string() + "'";
  // Any nonzero status, including when the shell cannot find ffmpeg, yields an empty vector, so a
  // file from an earlier run is never returned in its place.
  if (std::system(command.c_str()) != 0) return {};
  return fileBytes(path);
}

std::vector<uint8_t> sizeSwitchingMovie(const fs::path& dir, int firstSide, int firstFrames, int secondWidth,
                                        int secondHeight, int secondFrames) {
  // Each part is a raw H.264 stream (-f h264) of the lavfi testsrc picture at 20 frames a second,
  // so two parts can be joined by plain byte concatenation.
  auto part = [&](const std::string& name, int width, int height, int frames) {
    return ffmpegMovie(dir, name,
                       "-f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":rate=20 -frames:v " + std::to_string(frames) +
                           " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264");
  };
  std::vector<uint8_t> joined = part("first.h264", firstSide, firstSide, firstFrames);
  const std::vector<uint8_t> second = part("second.h264", secondWidth, secondHeight, secondFrames);
  // If either encode fails, the whole movie is empty rather than just one size.
  if (joined.empty() || second.empty()) return {};
  joined.insert(joined.end(), second.begin(), second.end());
  // The joined stream is written to a file because the last ffmpeg call reads its input by path.
  std::ofstream(dir / "joined.h264", std::ios::binary).write(reinterpret_cast<const char*>(joined.data()),
                                                             static_cast<std::streamsize>(joined.size()));
  // The raw stream carries no container timing, so -r 20 sets its frame rate; -c copy remuxes
  // without re-encoding, and the second size stays as announced inside the stream.
  return ffmpegMovie(dir, "switching.mp4", "-r 20 -f h264 -i '" + (dir / "joined.h264").string() + "' -c copy");
}

// The IDAT holds 4096 deflated zero bytes whatever width and height say, so only the header's size
// matches the request.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
  appendPngChunk(png, "IHDR", header);
  std::vector<uint8_t> rows(4096, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packedSize);
  // compressBound sizes the buffer for the worst case; compress writes the actual length back into
  // packedSize, and the resize keeps only those bytes.
  compress(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  appendPngChunk(png, "IDAT", packed);
  appendPngChunk(png, "IEND", {});
  return png;
}

// When the file cannot be opened, the stream is already failed, the two iterators compare equal at
// once, and the vector is empty.
std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
