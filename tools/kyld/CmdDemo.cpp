// kyld demo: a whole session end to end on defaults, against a reference cloud on loopback,
// with a virtual subject that performs what the screen asks (or a camera or a video file),
// recorded, with screenshots of the detection screen; or, with --attacks, the efficacy table
// of seeded live and attacking subjects.
#include <cjson/cJSON.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Efficacy.h"
#include "PortraitSweep.h"
#include "SessionRunner.h"
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyVirtualSubject.h>

#include "VirtualSource.h"

namespace {

struct DemoOptions {
  int32_t livingType = 6235;
  bool window = false;
  bool attacks = false;
  bool json = false;
  bool videoPolicy = false;  // --video-policy: sessions send their video, the cloud requires it
  bool requireCamera = false;  // --require-camera: the cloud passes frames from a physical camera only
  int runs = 2;
  std::vector<int32_t> lists;  // --lists: the action lists of the efficacy table
  std::vector<std::string> kinds;  // --kinds: the efficacy table's rows, every kind when empty
  std::string source = "virtual";
  std::string portraits;  // --portraits: a folder whose every portrait runs the efficacy rows
  std::string cloudUrl;
  std::string outDir = "kyld-demo";
  KyLivingLanguage language = KyLivingLanguage::Chinese;
};

bool parseNumber(const char* text, int32_t low, int32_t high, int32_t& out) {
  const char* end = text + std::strlen(text);
  auto [ptr, error] = std::from_chars(text, end, out);
  return error == std::errc() && ptr == end && out >= low && out <= high;
}

// Calls `take` with each comma-separated item of `text`; false when there is none or `take`
// refuses one.
template <typename Take>
bool forEachItem(const char* text, Take take) {
  std::string_view rest = text;
  if (rest.empty()) return false;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (!take(std::string(rest.substr(0, comma)))) return false;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return true;
}

// "6235,625,62": each a list of one to four actions.
bool parseLists(const char* text, std::vector<int32_t>& lists) {
  lists.clear();
  return forEachItem(text, [&](const std::string& item) {
    int32_t list = 0;
    if (!parseNumber(item.c_str(), 1, 9999, list)) return false;
    lists.push_back(list);
    return true;
  });
}

// "genuine,paper-mask,replayed-video": subject kinds, the rows of frames shown as a camera
// (virtual-camera, recorded-as-camera) and the two forging clients' rows.
bool parseKinds(const char* text, std::vector<std::string>& kinds) {
  kinds.clear();
  return forEachItem(text, [&](const std::string& item) {
    if (!kySubjectKindNamed(item) && item != "forged-message" && item != "replayed-video" && item != "virtual-camera" &&
        item != "recorded-as-camera") {
      return false;
    }
    kinds.push_back(item);
    return true;
  });
}

// Applies one option that takes a value; false for a bad value.
bool applyValue(std::string_view name, const char* value, DemoOptions& options) {
  if (name == "--language") {
    const std::optional<KyLivingLanguage> language = KyLivingLanguageFromCode(value);
    if (language) options.language = *language;
    return language.has_value();
  }
  if (name == "--living-type") return parseNumber(value, 1, 9999, options.livingType);
  if (name == "--lists") return parseLists(value, options.lists);
  if (name == "--runs") return parseNumber(value, 1, 100, options.runs);
  if (name == "--kinds") return parseKinds(value, options.kinds);
  std::string& text = name == "--source"      ? options.source
                      : name == "--cloud"     ? options.cloudUrl
                      : name == "--portraits" ? options.portraits
                                              : options.outDir;
  text = value;
  return !text.empty();
}

bool takesValue(std::string_view name) {
  return name == "--living-type" || name == "--lists" || name == "--kinds" || name == "--language" || name == "--runs" ||
         name == "--source" || name == "--cloud" || name == "--out" || name == "--portraits";
}

// False, with the reason, when the command line is refused.
bool parseOptions(KyldArgs args, DemoOptions& options, std::string& refusal) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name == "--window") {
      options.window = true;
    } else if (name == "--attacks") {
      options.attacks = true;
    } else if (name == "--json") {
      options.json = true;
    } else if (name == "--video-policy") {
      options.videoPolicy = true;
    } else if (name == "--require-camera") {
      options.requireCamera = true;
    } else if (!takesValue(name)) {
      refusal = unknownOption(name);
    } else if (i + 1 >= args.size() || !applyValue(name, args[++i], options)) {
      refusal = badValue(name);
    }
    if (!refusal.empty()) return false;
  }
  return true;
}

std::optional<KyVirtualSubject> prepareSubject(const std::string& source) {
  std::fprintf(stderr, "kyld demo: placing and calibrating the virtual subject\n");
  std::string error;
  std::optional<KyVirtualSubject> subject = KyVirtualSubject::prepare(portraitOfVirtualSource(source), error);
  if (!subject) {
    std::fprintf(stderr, "kyld demo: %s\n", error.c_str());
  } else {
    std::fprintf(stderr, "%s", subject->calibrationReport().c_str());
  }
  return subject;
}

void printSummary(const SessionRunOutcome& outcome) {
  if (outcome.result) {
    std::printf("session  code %d %s: %s\n", outcome.result->code(), outcome.result->getCodeStr().c_str(),
                outcome.result->msg().c_str());
  }
  if (!outcome.error.empty()) std::printf("error    %s\n", outcome.error.c_str());
  if (cJSON* verdict = cJSON_Parse(outcome.verdict.c_str())) {
    const EfficacyRun judged = judgeRun(outcome, 0);
    std::printf("cloud    %s (%s)\n", judged.accepted ? "pass" : "fail", judged.detail.c_str());
    cJSON_Delete(verdict);
  }
  if (!outcome.videoPath.empty()) std::printf("video    %s\n", outcome.videoPath.c_str());
  for (const std::string& path : outcome.screenshots) std::printf("screen   %s\n", path.c_str());
}

// Only the rows named: a replayed video still plays the last genuine run back, so it needs the
// genuine row.
void chooseKinds(const std::vector<std::string>& names, EfficacyOptions& efficacy) {
  const auto named = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  efficacy.kinds.clear();
  for (const std::string& name : names) {
    if (const auto kind = kySubjectKindNamed(name)) efficacy.kinds.push_back(*kind);
  }
  efficacy.forgedMessage = named("forged-message");
  efficacy.replayedVideo = named("replayed-video");
  efficacy.virtualCamera = named("virtual-camera");
  efficacy.recordedAsCamera = named("recorded-as-camera");
  if ((efficacy.replayedVideo || efficacy.recordedAsCamera) && !named("genuine")) efficacy.kinds.insert(efficacy.kinds.begin(), KySubjectKind::Genuine);
}

// The efficacy rows for every portrait of a folder, one line per portrait.
int runPortraits(const std::string& folder, const EfficacyOptions& efficacy, const DemoOptions& options) {
  std::string error;
  const std::vector<std::string> files = portraitFilesIn(folder, error);
  if (files.empty()) {
    std::fprintf(stderr, "kyld demo: %s\n", error.empty() ? ("no PNG or JPEG portrait in " + folder).c_str() : error.c_str());
    return 1;
  }
  const std::vector<PortraitOutcome> outcomes = runPortraitSweep(folder, files, efficacy);
  std::printf("video policy %s\n%s", options.videoPolicy ? "on" : "off", portraitTable(outcomes).c_str());
  if (options.json) {
    std::printf("{\"videoPolicy\":%s,\"portraits\":%s}\n", options.videoPolicy ? "true" : "false",
                portraitJson(outcomes).c_str());
  }
  return portraitGoalsMet(outcomes) ? 0 : 1;
}

int runAttacks(const DemoOptions& options) {
  if (!isVirtualSource(options.source)) {
    std::fprintf(stderr, "kyld demo: --attacks needs the virtual subject\n");
    return 2;
  }
  EfficacyOptions efficacy;
  efficacy.livingTypes = options.lists.empty() ? std::vector<int32_t>{options.livingType} : options.lists;
  efficacy.runsPerKind = options.runs;
  efficacy.outDir = options.outDir + "/attacks";
  efficacy.cloudUrl = options.cloudUrl;
  efficacy.videoPolicy = options.videoPolicy;
  efficacy.requireCamera = options.requireCamera;
  if (!options.kinds.empty()) chooseKinds(options.kinds, efficacy);
  const std::string folder = options.portraits.empty() ? portraitFolderOfVirtualSource(options.source) : options.portraits;
  if (!folder.empty()) return runPortraits(folder, efficacy, options);
  std::optional<KyVirtualSubject> subject = prepareSubject(options.source);
  if (!subject) return 1;
  const std::vector<EfficacyRow> rows = runEfficacy(*subject, efficacy);
  std::printf("video policy %s, camera policy %s\n%s", options.videoPolicy ? "on" : "off",
              options.requireCamera ? "on" : "off", efficacyTable(rows).c_str());
  if (options.videoPolicy) {
    std::printf("the same runs judged on the message alone\n%s", efficacyTable(rows, true).c_str());
  }
  if (options.json) {
    std::printf("{\"videoPolicy\":%s,\"requireCamera\":%s,\"efficacy\":%s}\n", options.videoPolicy ? "true" : "false",
                options.requireCamera ? "true" : "false", efficacyJson(rows).c_str());
  }
  return efficacyGoalsMet(rows) ? 0 : 1;
}

int runDemoSession(const DemoOptions& options) {
  SessionRunOptions run;
  run.livingType = options.livingType;
  run.window = options.window;
  run.language = options.language;
  run.cloudUrl = options.cloudUrl;
  run.record = true;
  run.videoPolicy = options.videoPolicy;
  run.outDir = options.outDir;
  run.maxScreenshots = 16;  // enough to reach the last action of a four-action list
  if (isVirtualSource(options.source)) {
    std::optional<KyVirtualSubject> subject = prepareSubject(options.source);
    if (!subject) return 1;
    KySubjectRig rig = subject->rig(KySubjectKind::Genuine, 0);
    run.frameSource = rig.source;
    run.watch = rig.watch;
  } else {
    std::string error;
    run.frameSource = KyLivingCapture::makeSource(options.source, error);
    if (!run.frameSource) {
      std::fprintf(stderr, "kyld demo: %s\n", error.c_str());
      return 2;
    }
  }
  const SessionRunOutcome outcome = runSession(run);
  printSummary(outcome);
  if (options.json) std::printf("%s\n", outcomeJson(outcome).c_str());
  const bool cloudPassed = outcome.verdict.empty() || judgeRun(outcome, 0).accepted;
  return outcome.exitStatus() == 0 && cloudPassed ? 0 : 1;
}

}  // namespace

int kyldDemo(KyldArgs args) {
  DemoOptions options;
  std::string refusal;
  if (!parseOptions(args, options, refusal)) return refuseCommandLine("demo", refusal);
  const bool portraitFolder = !options.portraits.empty() || !portraitFolderOfVirtualSource(options.source).empty();
  if (portraitFolder && !options.attacks) return refuseCommandLine("demo", "a folder of portraits needs --attacks");
  if (options.window && !desktopDisplayAvailable("demo")) return 1;
  if (!prepareOutputFolder("demo", options.outDir)) return 1;
  return options.attacks ? runAttacks(options) : runDemoSession(options);
}
