// The verification message of a passed session: its best images, the time, the colour history
// and where its frames came from, built as a VerifyMsg flatbuffer and enciphered with the shared
// key.
#pragma once

#include <flatbuffers/flatbuffers.h>
#include <kylivingdetection/KyFrameOrigin.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Builds the message into `builder` (made with makeVerifyMsgBuilder) and finishes it without a
// file identifier. A null `colorHistory` is written as "empty"; a null `origin` leaves the frames'
// origin out, as library versions before it did.
void buildVerifyMsg(flatbuffers::FlatBufferBuilder& builder, std::span<const std::vector<uint8_t>> jpegImages,
                    const char* colorHistory, int64_t currentTime, const KyFrameOrigin* origin = nullptr);

// The builder the message is built with: a first buffer of 1024 bytes, minimum alignment 8.
flatbuffers::FlatBufferBuilder makeVerifyMsgBuilder();

// Builds the message, enciphers it with the shared key and answers "flatbuffer@" followed by
// the Base64 ciphertext; nothing when encipherment fails (no shared key yet).
std::optional<std::string> sealVerifyMsg(std::span<const std::vector<uint8_t>> jpegImages, const char* colorHistory,
                                         int64_t currentTime, const KyFrameOrigin* origin = nullptr);

// What a message carries of a camera's serial number: the first 16 hex digits of its SHA-256,
// enough to tell two cameras of one model apart without sending the number itself; "" for none.
std::string usbSerialDigest(const std::string& serial);
