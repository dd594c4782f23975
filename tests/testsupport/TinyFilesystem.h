// A small tmpfs mounted on a fresh folder, for tests of what happens when the disk is full.
// Mounting needs root (CAP_SYS_ADMIN); elsewhere mount() answers nothing and the reason, and the
// test skips:
//
//   std::string whyNot;
//   std::unique_ptr<TinyFilesystem> disk = TinyFilesystem::mount(64 * 1024, whyNot);
//   if (!disk) GTEST_SKIP() << whyNot;
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

class TinyFilesystem {
 public:
  static std::unique_ptr<TinyFilesystem> mount(size_t bytes, std::string& whyNot);
  // Unmounts and removes the folder.
  ~TinyFilesystem();
  TinyFilesystem(const TinyFilesystem&) = delete;
  TinyFilesystem& operator=(const TinyFilesystem&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Takes up the free space with a filler file until only `bytes` (rounded to pages) are left.
  void fillLeaving(size_t bytes) const;

 private:
  explicit TinyFilesystem(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};
