// Movies for the cloud's video tests, made at test time by the ffmpeg command-line tool (from
// FFmpeg's lavfi test pictures) or written byte by byte, in a scratch directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Whether the ffmpeg command-line tool can be run.
bool ffmpegAvailable();

// Runs `ffmpeg -nostdin -y -loglevel error <arguments> <dir/name>` and answers the file's bytes;
// empty when ffmpeg fails. `arguments` is shell text (quote paths).
std::vector<uint8_t> ffmpegMovie(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& arguments);

// An H.264 MP4 whose first `firstFrames` pictures are firstSide x firstSide and whose next
// `secondFrames` are secondWidth x secondHeight: the encoder's streams joined, the new size
// announced in the stream itself.
std::vector<uint8_t> sizeSwitchingMovie(const std::filesystem::path& dir, int firstSide, int firstFrames,
                                        int secondWidth, int secondHeight, int secondFrames);

// A PNG whose header says width x height, with a token of picture data.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height);

// The file's bytes (empty when it cannot be read), and writing bytes as a file.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
