// kyld session: one detection session through the public API, from a camera, a video file or a
// virtual subject, against a cloud (a reference cloud on loopback unless one is named).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "Commands.h"
#include "SessionRunner.h"
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyVirtualSubject.h>

#include "VirtualSource.h"

namespace {

bool parseLivingType(const char* text, int32_t& out) {
  const char* end = text + std::strlen(text);
  auto [ptr, error] = std::from_chars(text, end, out);
  return error == std::errc() && ptr == end && out > 0 && out <= 9999;
}

// "virtual" or "virtual:PORTRAIT": a virtual subject of the given kind, calibrated to its portrait.
bool useVirtualSubject(const std::string& source, KySubjectKind kind, SessionRunOptions& options) {
  std::string error;
  std::optional<KyVirtualSubject> subject = KyVirtualSubject::prepare(portraitOfVirtualSource(source), error);
  if (!subject) {
    std::fprintf(stderr, "kyld session: %s\n", error.c_str());
    return false;
  }
  KySubjectRig rig = subject->rig(kind, 0);
  options.frameSource = rig.source;
  options.watch = rig.watch;
  return true;
}

// Applies one option that takes a value; false for a bad value.
bool applyValue(std::string_view name, const char* value, SessionRunOptions& options, std::string& source,
                KySubjectKind& kind) {
  if (name == "--language") {
    const std::optional<KyLivingLanguage> language = KyLivingLanguageFromCode(value);
    if (language) options.language = *language;
    return language.has_value();
  }
  if (name == "--living-type") return parseLivingType(value, options.livingType);
  if (name == "--subject") {
    if (!kySubjectKindNamed(value)) return false;
    kind = *kySubjectKindNamed(value);
    return true;
  }
  std::string& text = name == "--source" ? source : name == "--cloud" ? options.cloudUrl : options.outDir;
  text = value;
  return !text.empty();
}

bool takesValue(std::string_view name) {
  return name == "--living-type" || name == "--language" || name == "--source" || name == "--subject" ||
         name == "--cloud" || name == "--out";
}

}  // namespace

int kyldSession(KyldArgs args) {
  SessionRunOptions options;
  std::string source;
  KySubjectKind kind = KySubjectKind::Genuine;
  bool haveType = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name == "--window") {
      options.window = true;
    } else if (name == "--record") {
      options.record = true;
    } else if (name == "--video-policy") {
      options.videoPolicy = true;  // the session sends its video; a cloud kyld starts requires it
    } else if (name == "--require-camera") {
      options.requireCamera = true;  // a cloud kyld starts passes frames from a physical camera only
    } else if (name == "--allow-virtual-camera") {
      options.allowVirtualCamera = true;
    } else if (!takesValue(name)) {
      return refuseCommandLine("session", unknownOption(name));
    } else if (i + 1 >= args.size() || !applyValue(name, args[++i], options, source, kind)) {
      return refuseCommandLine("session", badValue(name));
    } else {
      haveType = haveType || name == "--living-type";
    }
  }
  if (!haveType) return refuseCommandLine("session", missingOption("--living-type"));
  if (source.empty()) return refuseCommandLine("session", missingOption("--source"));
  if (options.window && !desktopDisplayAvailable("session")) return 1;
  if (!options.outDir.empty() && !prepareOutputFolder("session", options.outDir)) return 1;
  if (isVirtualSource(source)) {
    if (!useVirtualSubject(source, kind, options)) return 1;
  } else {
    std::string error;
    options.frameSource = KyLivingCapture::makeSource(source, error);
    if (!options.frameSource) {
      std::fprintf(stderr, "kyld session: %s\n", error.c_str());
      return 2;
    }
  }
  SessionRunOutcome outcome = runSession(options);
  if (!outcome.error.empty()) std::fprintf(stderr, "kyld session: %s\n", outcome.error.c_str());
  std::printf("%s\n", outcomeJson(outcome).c_str());
  return outcome.exitStatus();
}
