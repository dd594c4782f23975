/*
 * Reads key lines, trimming blanks and skipping empty and "#" lines, and refuses the whole file at
 * the first key that is short or unprintable. accepts strips the Bearer prefix and compares the
 * rest against every key.
 */
#include "ApiKeys.h"

#include <fstream>

namespace {

constexpr size_t kMinimumKeyLength = 16;
constexpr const char* kBearer = "Bearer ";

// Trimming \r lets files with CRLF line endings load; an all-blank line becomes empty.
std::string trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Bytes up to space and from DEL upward are refused, so a key holds no inner blank or control
// byte.
bool printable(const std::string& key) {
  for (unsigned char c : key) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// Equal contents, compared over the whole of `expected` whatever `given` holds.
bool sameKey(const std::string& given, const std::string& expected) {
  // A length mismatch sets one bit. The loop still runs over all of expected, reading missing
  // given bytes as 0, so "abc" against "abcd" is unequal yet fully compared.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

}  // namespace

std::optional<ApiKeys> ApiKeys::load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the API key file " + path;
    return std::nullopt;
  }
  std::vector<std::string> keys;
  std::string line;
  // number counts comment and blank lines too, so the error names the file's own line.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string key = trimmed(line);
    if (key.empty() || key[0] == '#') continue;
    if (key.size() < kMinimumKeyLength || !printable(key)) {
      error = path + ":" + std::to_string(number) + ": a key needs at least 16 printable characters without blanks";
      return std::nullopt;
    }
    keys.push_back(key);
  }
  if (keys.empty()) {
    error = "the API key file " + path + " holds no key";
    return std::nullopt;
  }
  return ApiKeys(std::move(keys));
}

bool ApiKeys::accepts(const std::string& authorization) const {
  if (authorization.rfind(kBearer, 0) != 0) return false;
  const std::string given = trimmed(authorization.substr(std::char_traits<char>::length(kBearer)));
  bool found = false;
  // The comparison comes before || so later keys are still compared after a match.
  for (const std::string& key : keys_) found = sameKey(given, key) || found;
  return found;
}
