// The source texts "virtual" and "virtual:PORTRAIT" name a virtual subject before the camera;
// "virtual:DIR", with --attacks, every portrait of a folder in turn.
#pragma once

#include <filesystem>
#include <string>

inline bool isVirtualSource(const std::string& source) {
  return source == "virtual" || source.rfind("virtual:", 0) == 0;
}

// The portrait such a text names ("" for the default one).
inline std::string portraitOfVirtualSource(const std::string& source) {
  return source.size() > 8 ? source.substr(8) : std::string();
}

// The folder such a text names ("virtual:DIR"), or "" when it names a portrait or nothing.
inline std::string portraitFolderOfVirtualSource(const std::string& source) {
  const std::string portrait = isVirtualSource(source) ? portraitOfVirtualSource(source) : std::string();
  std::error_code error;
  return !portrait.empty() && std::filesystem::is_directory(portrait, error) ? portrait : std::string();
}
