/*
 * Builds the cloud server's options from three sources and checks them. parseCloudOptions starts
 * from the build's development certificate and key directory. It turns a configuration file and
 * KYLD_CLOUD_* variables into command-line words and runs each list, then argv, through
 * applyWords, so later sources overwrite earlier values. It then checks the admin address and that
 * the policy accepts the default actions. The file also gives usage and version text, picks the
 * default database path and tells whether the development keys or certificate are in use.
 */
#include "CloudOptions.h"

#include <kylivingdetection/KyLivingVersion.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ListenAddress.h"
#include "SessionIssuer.h"

#ifndef KYLD_CLOUD_DEV_CERT
// These are build-time defaults; a build that defines KYLD_CLOUD_DEV_CERT must also define
// KYLD_CLOUD_DEV_KEY, since one guard covers both.
#define KYLD_CLOUD_DEV_CERT "dev-tls/cert.pem"
#define KYLD_CLOUD_DEV_KEY "dev-tls/key.pem"
#endif
#ifndef KYLD_CLOUD_DEV_KEYS
#define KYLD_CLOUD_DEV_KEYS "keys/dev"
#endif

namespace {

// Accepts plain decimal digits only, so signs, spaces and suffixes fail; a limit of 12 digits
// keeps the value under 10^12, well within what stoll holds. integer("65536", 0, 65535) is out of
// range and gives nothing.
std::optional<int64_t> integer(const std::string& text, int64_t low, int64_t high) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  int64_t value = std::stoll(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A number of bytes, with an optional K, M or G (powers of 1024), within [low, high].
std::optional<uint64_t> byteCount(const std::string& text, uint64_t low, uint64_t high) {
  std::string digits = text;
  uint64_t unit = 1;
  // K, M and G sit at positions 0, 1 and 2 of "KMG", giving shifts of 10, 20 and 30 bits; only
  // capital letters count.
  if (!digits.empty() && std::string("KMG").find(digits.back()) != std::string::npos) {
    unit = uint64_t{1} << (10 * (std::string("KMG").find(digits.back()) + 1));
    digits.pop_back();
  }
  std::optional<int64_t> count = integer(digits, 0, int64_t{1} << 40);
  // Comparing the count with high / unit before multiplying keeps the product from overflowing.
  // "256M" gives 256 × 2^20 = 268435456 bytes, while "63M" passes here and then fails the lower
  // bound.
  if (!count || static_cast<uint64_t>(*count) > high / unit) return std::nullopt;
  const uint64_t bytes = static_cast<uint64_t>(*count) * unit;
  if (bytes < low) return std::nullopt;
  return bytes;
}

bool setHostAndPort(std::string& host, int& port, const std::string& value) {
  // The last colon splits host from port, so "[::1]:8443" gives host "[::1]" and port 8443, and a
  // leading colon (an empty host) is refused. host and port change only once the port has parsed.
  auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  auto number = integer(value.substr(colon + 1), 0, 65535);
  if (!number) return false;
  host = value.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);  // [::1]
  port = static_cast<int>(*number);
  return true;
}

// Applies one option with its value; false for a bad value.
bool apply(CloudOptions& o, const std::string& name, const std::string& value) {
  if (name == "--listen") return setHostAndPort(o.host, o.port, value);
  if (name == "--admin-listen") return setHostAndPort(o.adminHost, o.adminPort, value);
  // The result of the assignment is tested, so an empty value is refused.
  if (name == "--db") return !(o.db = value).empty();
  if (name == "--tls-cert") return !(o.tlsCert = value).empty();
  if (name == "--tls-key") return !(o.tlsKey = value).empty();
  if (name == "--keys") return !(o.keysDir = value).empty();
  if (name == "--api-keys") return !(o.apiKeysFile = value).empty();
  if (name == "--token-lifetime") {
    auto v = integer(value, 1, 86400);
    // The comma expression stores the value only when v holds one and then yields true, so the
    // return reports whether the value parsed.
    return v && (o.tokenLifetime = *v, true);
  }
  if (name == "--default-actions") {
    auto v = integer(value, 1, 9999);
    // A number in range must also pass SessionIssuer::validActions before it is stored.
    return v && SessionIssuer::validActions(*v) && (o.defaultActions = *v, true);
  }
  if (name == "--trusted-proxies") {
    // The list replaces any earlier one instead of adding to it; empty items between commas are
    // skipped, and a value of only commas is refused.
    o.trustedProxies.clear();
    std::stringstream items(value);
    for (std::string item; std::getline(items, item, ',');) {
      if (!item.empty()) o.trustedProxies.push_back(item);
    }
    return !o.trustedProxies.empty();
  }
  if (name == "--retention-days") {
    auto v = integer(value, 1, 3650);
    return v && (o.retentionDays = *v, true);
  }
  if (name == "--policy") {
    std::string ignored;
    // Only the text is stored: this parse validates it and drops its result, and parseCloudOptions
    // parses the kept text again once every source has been applied.
    return ActionPolicy::parse(value, ignored) && (o.policy = value, true);
  }
  if (name == "--threads") {
    auto v = integer(value, 1, 1024);
    return v && (o.threads = static_cast<int>(*v), true);
  }
  if (name == "--body-seconds") {
    auto v = integer(value, 1, 3600);
    return v && (o.bodySeconds = static_cast<int>(*v), true);
  }
  if (name == "--video-slots") {
    // Zero is in range here; the usage text describes it as half the cores.
    auto v = integer(value, 0, 1024);
    return v && (o.videoSlots = static_cast<int>(*v), true);
  }
  if (name == "--video-queue") {
    auto v = integer(value, 0, 1024);
    return v && (o.videoQueue = static_cast<int>(*v), true);
  }
  if (name == "--videos-per-client") {
    auto v = integer(value, 1, 1024);
    return v && (o.videosPerClient = static_cast<int>(*v), true);
  }
  if (name == "--max-body-bytes-in-flight") {
    // At least the largest request, which would otherwise never be taken.
    auto v = byteCount(value, uint64_t{64} << 20, uint64_t{1} << 40);
    return v && (o.maxBodyBytesInFlight = *v, true);
  }
  return false;
}

// Lists every option that takes a value. takesValue and environmentWords read this list, so an
// option that apply handles but that is missing here can never be reached, and one listed here but
// not in apply always fails.
const char* const kValued[] = {"--listen", "--db", "--tls-cert", "--tls-key", "--keys", "--api-keys",
                               "--token-lifetime", "--default-actions", "--policy", "--threads",
                               "--retention-days", "--trusted-proxies", "--body-seconds", "--admin-listen",
                               "--video-slots", "--video-queue", "--videos-per-client", "--max-body-bytes-in-flight"};

bool takesValue(const std::string& name) {
  for (const char* v : kValued) {
    if (name == v) return true;
  }
  return false;
}

}  // namespace

namespace {

// These are the flags a configuration file or the environment may set; --help and --version are
// absent, so only the command line gives them. The same seven names appear again in
// environmentWords and in applyWords, and all three places must stay in step.
bool isFlag(const std::string& name) {
  return name == "--verbose" || name == "--plain-http" || name == "--require-video" || name == "--allow-dev-keys" ||
         name == "--without-video-evidence" || name == "--judge-capture-signs" || name == "--require-camera";
}

// "name = value" lines of a configuration file as command-line words ("--name", "value"); a flag
// takes "true" or "false". "#" starts a comment.
std::optional<std::vector<std::string>> configFileWords(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the configuration file " + path;
    return std::nullopt;
  }
  std::vector<std::string> words;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Everything from the first "#" is dropped, so a value cannot contain "#".
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const size_t equals = line.find('=');
    auto trim = [](std::string text) {
      const size_t first = text.find_first_not_of(" \t\r");
      return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    };
    const std::string name = "--" + trim(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trim(line.substr(equals + 1));
    // A line with no "=", an unknown name or the name "config" is refused, so a file cannot name
    // another file.
    if (equals == std::string::npos || (!takesValue(name) && !isFlag(name)) || name == "--config") {
      error = path + ":" + std::to_string(number) + ": expected \"name = value\" with the name of an option";
      return std::nullopt;
    }
    if (isFlag(name)) {
      // "false" adds no word, which leaves the flag as it was.
      if (value == "true") words.push_back(name);
      else if (value != "false") {
        error = path + ":" + std::to_string(number) + ": " + name.substr(2) + " takes true or false";
        return std::nullopt;
      }
      continue;
    }
    // Values are not checked here; applyWords reports a bad one later, without the file's line
    // number.
    words.insert(words.end(), {name, value});
  }
  return words;
}

// KYLD_CLOUD_<NAME> variables (the option's name in capitals, "-" as "_") as command-line words.
std::vector<std::string> environmentWords() {
  std::vector<std::string> words;
  // Variable names come from the option names: --max-body-bytes-in-flight is read from
  // KYLD_CLOUD_MAX_BODY_BYTES_IN_FLIGHT.
  std::vector<std::string> names(std::begin(kValued), std::end(kValued));
  names.insert(names.end(),
               {"--verbose", "--plain-http", "--require-video", "--allow-dev-keys", "--without-video-evidence",
                "--judge-capture-signs", "--require-camera"});
  for (const std::string& name : names) {
    std::string variable = "KYLD_CLOUD_";
    for (char c : name.substr(2)) variable += c == '-' ? '_' : static_cast<char>(std::toupper(c));
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) continue;
    // Words follow this list's order, not the environment's. A valued variable is passed as it is,
    // even when empty, for apply to judge; a flag is set by "true" or "1", and any other value is
    // ignored without an error.
    if (!isFlag(name)) words.insert(words.end(), {name, value});
    else if (std::string(value) == "true" || std::string(value) == "1") words.push_back(name);
  }
  return words;
}

// Applies command-line words in order; false, with the reason, for an unknown or bad one.
bool applyWords(CloudOptions& o, const std::vector<std::string>& args, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Flags only ever switch their setting one way, so no later source can undo a flag set by an
    // earlier one; "-h" is the only short form.
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--verbose") {
      o.verbose = true;
    } else if (name == "--plain-http") {
      o.plainHttp = true;
    } else if (name == "--require-video") {
      // The default now; accepted so that older command lines still start.
    } else if (name == "--without-video-evidence") {
      o.requireVideo = false;
    } else if (name == "--require-camera") {
      o.requireCamera = true;
    } else if (name == "--allow-dev-keys") {
      o.allowDevKeys = true;
    } else if (name == "--judge-capture-signs") {
      o.judgeCaptureSigns = true;
    } else if (!takesValue(name)) {
      error = "unknown option '" + name + "'";
      return false;
    } else if (i + 1 >= args.size() || !apply(o, name, args[i + 1])) {
      error = "bad or missing value for " + name;
      return false;
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace

std::optional<CloudOptions> parseCloudOptions(const std::vector<std::string>& args, std::string& error) {
  CloudOptions o;
  o.tlsCert = KYLD_CLOUD_DEV_CERT;
  o.tlsKey = KYLD_CLOUD_DEV_KEY;
  o.keysDir = KYLD_CLOUD_DEV_KEYS;
  // A configuration file first, then the environment, then the command line, each overriding
  // what came before.
  std::string configFile = std::getenv("KYLD_CLOUD_CONFIG") ? std::getenv("KYLD_CLOUD_CONFIG") : "";
  // The last --config wins over KYLD_CLOUD_CONFIG, and each pair is removed from the command line;
  // a trailing --config with no value stays and applyWords reports it as unknown.
  std::vector<std::string> commandLine;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      configFile = args[++i];
    } else {
      commandLine.push_back(args[i]);
    }
  }
  if (!configFile.empty()) {
    std::optional<std::vector<std::string>> fileWords = configFileWords(configFile, error);
    // Errors from the file's words come from applyWords without the file's name; the errors of
    // configFileWords itself carry path and line.
    if (!fileWords || !applyWords(o, *fileWords, error)) return std::nullopt;
  }
  if (!applyWords(o, environmentWords(), error)) {
    error = "in the environment: " + error;
    return std::nullopt;
  }
  if (!applyWords(o, commandLine, error)) return std::nullopt;
  std::string policyError;
  // The policy is parsed only after all three sources, so a policy and default actions given by
  // different sources are still checked against each other below.
  std::optional<ActionPolicy> policy = ActionPolicy::parse(o.policy, policyError);
  // An empty adminHost means no admin listener was asked for, and then no address check applies.
  if (!o.adminHost.empty() && !isPrivateAddress(o.adminHost)) {
    error = "--admin-listen " + o.adminHost + ": the admin listener answers without a key, so it listens on a "
            "loopback or private address only (127.0.0.0/8, ::1, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, fc00::/7)";
    return std::nullopt;
  }
  if (!policy->accepts(o.defaultActions)) {
    error = "the default actions " + std::to_string(o.defaultActions) + " are not accepted by the policy " + o.policy;
    return std::nullopt;
  }
  return o;
}

std::string cloudUsage() {
  return "usage: kyld-cloud [--listen HOST:PORT] [--db URL] [--tls-cert FILE] [--tls-key FILE] [--keys DIR]\n"
         "                  [--api-keys FILE]\n"
         "                  [--token-lifetime SECONDS] [--default-actions DIGITS] [--policy POLICY] [--threads N]\n"
         "                  [--body-seconds N] [--admin-listen HOST:PORT] [--without-video-evidence]\n"
         "                  [--require-camera] [--judge-capture-signs] [--allow-dev-keys] [--video-slots N]\n"
         "                  [--video-queue N] [--videos-per-client N] [--max-body-bytes-in-flight BYTES]\n"
         "                  [--verbose]\n"
         "       kyld-cloud --help | --version\n"
         "  --listen           address to serve HTTPS on (127.0.0.1:8443)\n"
         "  --db               postgresql://... or a SQLite file (cloud.db in the user's data directory)\n"
         "  --tls-cert/-key    PEM certificate and key (the development certificate of the build)\n"
         "  --keys             key directory: root_*.pem and keys.env (the development keys)\n"
         "  --api-keys         the host servers' keys for the result endpoint, one per line\n"
         "  --token-lifetime   seconds a token stays valid (300)\n"
         "  --default-actions  action list when the policy refuses the requested one (62)\n"
         "  --policy           action lists accepted: colour+1 (the colour check and one more action),\n"
         "                     any, or lists such as 6235,625 (colour+1)\n"
         "  --threads          request worker threads (64)\n"
         "  --body-seconds     seconds a request body may take to arrive before the answer 408 (60)\n"
         "  --retention-days   days sessions, records and log records are kept (30); expired sessions'\n"
         "                     keys are forgotten at once\n"
         "  --plain-http       serve plain HTTP on a loopback --listen address, behind a TLS proxy\n"
         "  --trusted-proxies  comma-separated proxy addresses whose X-Forwarded-For names the client\n"
         "  --admin-listen     plain HTTP on a loopback or private address for /healthz, /readyz and\n"
         "                     /metrics without a key (on --listen these need a host server's key)\n"
         "  --without-video-evidence  pass sessions on their verification message alone: the cloud then\n"
         "                     judges only what the device computed, and a forged message passes. By default\n"
         "                     a session passes only when its recording arrives and shows a live face doing\n"
         "                     what was asked under this session's flash (uploadSessionVideo); --require-video\n"
         "                     says the default and changes nothing\n"
         "  --require-camera   pass only sessions whose message says their frames came from a physical\n"
         "                     camera (no loopback device, test driver, video file, host's own source or\n"
         "                     virtual subject), as the unmodified library reads it from the kernel; a\n"
         "                     modified client can still claim one\n"
         "  --judge-capture-signs  also refuse a session video whose frames lack a camera sensor's grain\n"
         "                     or repeat (a stream put in the camera's place); a camera that denoises hard\n"
         "                     may come near the grain bar\n"
         "  --allow-dev-keys   serve the development keys or certificate beyond loopback (tests only:\n"
         "                     without it kyld-cloud refuses, as anyone can forge tokens with them)\n"
         "  --video-slots      session videos judged at a time, apart from messages (0: half the cores)\n"
         "  --video-queue      videos admitted beyond those to wait (4); more answer 503 \"1011\" at once\n"
         "  --videos-per-client  videos one client address may have in flight (2); more answer 429\n"
         "  --max-body-bytes-in-flight  request body bytes held at once, all requests together (256M, at\n"
         "                     least 64M); a request above answers 503 \"1011\" before its body is read\n"
         "  --verbose          also write the protocol library's own log lines\n"
         "  --config           a file of \"name = value\" lines, one per option (also KYLD_CLOUD_CONFIG)\n"
         "Every option may also come from the environment as KYLD_CLOUD_<NAME> (KYLD_CLOUD_API_KEYS=FILE,\n"
         "KYLD_CLOUD_PLAIN_HTTP=true); the command line overrides the environment, which overrides the file.\n";
}

std::string cloudVersionLine() { return std::string("kyld-cloud ") + KY_LIVING_SDK_VERSION; }

std::string defaultDatabasePath() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Uses XDG_DATA_HOME when it is set and non-empty, else HOME's .local/share, else
  // ./.local/share: with only HOME=/h set, the result is /h/.local/share/kyld-cloud/cloud.db.
  fs::path base = (xdg && *xdg) ? fs::path(xdg) : fs::path(home && *home ? home : ".") / ".local" / "share";
  fs::path dir = base / "kyld-cloud";
  // create_directories and permissions throw std::filesystem::filesystem_error on failure, since
  // they are called without an error_code.
  fs::create_directories(dir);
  // The database holds every session's shared key: the folder is the owner's alone.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return (dir / "cloud.db").string();
}

namespace {

// Compares the files themselves, so another path or a symlink to the same file still matches; any
// error, such as a missing file, gives false.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

// An unreadable file reads as empty text.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The development set wherever it was copied: its folder, or a keys.env with the same text.
bool usesDevelopmentKeys(const CloudOptions& options) {
  if (sameFile(options.keysDir, KYLD_CLOUD_DEV_KEYS)) return true;
  const std::string development = contents(std::string(KYLD_CLOUD_DEV_KEYS) + "/keys.env");
  // The empty check stops a build without a readable development keys.env from matching any
  // directory whose keys.env is also missing or empty.
  return !development.empty() && contents(options.keysDir + "/keys.env") == development;
}

bool usesDevelopmentCertificate(const CloudOptions& options) {
  // Either the certificate or the key matching is enough.
  return sameFile(options.tlsCert, KYLD_CLOUD_DEV_CERT) || sameFile(options.tlsKey, KYLD_CLOUD_DEV_KEY);
}
