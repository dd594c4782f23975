// A libFuzzer-compatible driver for builds without libFuzzer (gcc, the sanitizer build): feeds a
// fuzz target every seed file it is given, then a fixed number of mutations of them (bytes
// flipped, cut, repeated, spliced from another seed). The mutations come from a fixed seed, so a
// failure repeats; the input that failed is left in <program>-failure.bin for the real fuzzer or
// a debugger.
//   fuzz_<name> [--mutations N] SEED_FILE_OR_DIR...
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Bytes> readSeeds(const std::vector<std::string>& paths) {
  std::vector<Bytes> seeds;
  for (const std::string& path : paths) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) seeds.push_back(readFile(entry.path()));
      }
    } else {
      seeds.push_back(readFile(path));
    }
  }
  return seeds;
}

class Mutator {
 public:
  explicit Mutator(const std::vector<Bytes>& seeds) : seeds_(seeds) {}

  Bytes next() {
    Bytes input = seeds_.empty() ? Bytes{} : seeds_[below(seeds_.size())];
    const size_t edits = 1 + below(8);
    for (size_t i = 0; i < edits; ++i) edit(input);
    return input;
  }

 private:
  size_t below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(random_() % bound); }

  void edit(Bytes& input) {
    switch (below(5)) {
      case 0:  // flip a bit
        if (!input.empty()) input[below(input.size())] ^= static_cast<uint8_t>(1u << below(8));
        break;
      case 1:  // an interesting byte
        if (!input.empty()) input[below(input.size())] = kInteresting[below(sizeof kInteresting)];
        break;
      case 2:  // cut the tail
        input.resize(below(input.size() + 1));
        break;
      case 3: {  // repeat a slice
        if (input.empty() || input.size() > 1 << 20) break;
        const size_t from = below(input.size());
        const size_t length = 1 + below(input.size() - from);
        Bytes slice(input.begin() + from, input.begin() + from + length);
        input.insert(input.begin() + below(input.size() + 1), slice.begin(), slice.end());
        break;
      }
      default: {  // splice in the tail of another seed
        if (seeds_.empty()) break;
        const Bytes& other = seeds_[below(seeds_.size())];
        input.resize(below(input.size() + 1));
        input.insert(input.end(), other.begin() + below(other.size() + 1), other.end());
        break;
      }
    }
  }

  static constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '=', '-', '\r', '\n', '"'};
  const std::vector<Bytes>& seeds_;
  std::mt19937_64 random_{20240611};
};

// Each input is written out before it runs, so a crash leaves it behind; a pass overwrites it.
class FailingInputFile {
 public:
  explicit FailingInputFile(const char* program)
      : path_(std::filesystem::path(program).filename().string() + "-failure.bin") {}
  void keep(const Bytes& input) const {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  void removeAfterSuccess() const { std::filesystem::remove(path_); }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t mutations = 1000;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--mutations" && i + 1 < argc) {
      mutations = std::strtoul(argv[++i], nullptr, 10);
    } else {
      paths.push_back(argument);
    }
  }
  const std::vector<Bytes> seeds = readSeeds(paths);
  const FailingInputFile failing(argv[0]);
  auto run = [&failing](const Bytes& input) {
    failing.keep(input);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  };
  for (const Bytes& seed : seeds) run(seed);
  Mutator mutator(seeds);
  for (size_t i = 0; i < mutations; ++i) run(mutator.next());
  failing.removeAfterSuccess();
  std::cout << seeds.size() << " seeds and " << mutations << " mutations ran\n";
  return 0;
}
