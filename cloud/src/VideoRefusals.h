// The fixed reasons a session video is refused with. None carries a path, a number or any text
// of the movie itself, so a reason cannot leak the server's files or carry an attacker's words
// into a record or a log; a video worker answers an index into this table, never text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace video_refusal {

inline constexpr const char* kNotReadable = "the video is not a movie that can be read";
inline constexpr const char* kNotAccepted =
    "the video is not a movie that can be read: a session's is H.264 in MP4 or MOV, or VP8 or VP9 in WebM";
inline constexpr const char* kTooLarge = "the video's pictures are larger than a session's";
inline constexpr const char* kSizeChanges = "the video's pictures change size";
inline constexpr const char* kTooLong = "the video is longer than a session";
inline constexpr const char* kTooFast = "the video's frames come faster than a camera's";
inline constexpr const char* kTooMuchPicture = "the video holds more picture than a session's";
inline constexpr const char* kBreaksOff = "the video breaks off";
inline constexpr const char* kNoFrame = "the video holds no frame";
inline constexpr const char* kOverBudget = "the video could not be judged within its budget";

// Every reason, in the order of their indices on the wire (append only).
inline constexpr std::array<const char*, 10> kAll = {kNotReadable, kNotAccepted, kTooLarge,   kSizeChanges,
                                                     kTooLong,     kTooFast,     kTooMuchPicture, kBreaksOff,
                                                     kNoFrame,     kOverBudget};

// The index of a reason of the table; nothing for any other text.
inline std::optional<size_t> indexOf(const std::string& reason) {
  for (size_t i = 0; i < kAll.size(); ++i) {
    if (reason == kAll[i]) return i;
  }
  return std::nullopt;
}

}  // namespace video_refusal
