// The source texts "virtual" and "virtual:PORTRAIT" name a virtual subject before the camera.
#pragma once

#include <string>

inline bool isVirtualSource(const std::string& source) {
  return source == "virtual" || source.rfind("virtual:", 0) == 0;
}

// The portrait such a text names ("" for the default one).
inline std::string portraitOfVirtualSource(const std::string& source) {
  return source.size() > 8 ? source.substr(8) : std::string();
}
