// The credentials of the host's servers, the only callers allowed to read verdicts: keys from
// a file, one per line ("#" starts a comment, blank lines are skipped), presented as
// "Authorization: Bearer KEY". Immutable once loaded, so any thread may check against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ApiKeys {
 public:
  // Keys of at least 16 printable characters each; none, with the reason in error, for a file
  // that cannot be read, holds a shorter key or holds none.
  static std::optional<ApiKeys> load(const std::string& path, std::string& error);
  explicit ApiKeys(std::vector<std::string> keys) : keys_(std::move(keys)) {}

  // Whether an Authorization header value carries one of the keys. Every key is compared in
  // full, in time that does not depend on where a guess goes wrong.
  bool accepts(const std::string& authorization) const;
  size_t size() const { return keys_.size(); }

 private:
  std::vector<std::string> keys_;
};
