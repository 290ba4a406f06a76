/*
 * Replays every corpus input through LLVMFuzzerTestOneInput, then runs random mutations until the
 * run count or the time limit stops the loop. Command-line arguments fill the corpus and set the
 * limits; the mutator makes each new input from two corpus entries, and about one in eight goes
 * back into the corpus for later rounds. A global pointer follows the input under test, so a
 * finding or a sanitizer's death callback can still write its bytes to disk before the process
 * ends.
 */
#include "FuzzDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <sanitizer/common_interface_defs.h>

namespace ovfuzz {
namespace {

namespace fs = std::filesystem;

const char* gName = "fuzz";
// Borrowed, not owned: run() points it at the string before each target call and clears it before
// returning, which turns keepCurrent into a no-op.
const std::string* gCurrent = nullptr;

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Returns the fallback when the prefix does not match, so run() can try all its flags on one
// argument: "-runs=500" sets runs and leaves the other two as they were.
long flagValue(const char* arg, const char* name, long fallback) {
  const size_t n = std::strlen(name);
  return std::strncmp(arg, name, n) == 0 ? std::strtol(arg + n, nullptr, 10) : fallback;
}

class Mutator {
public:
  Mutator(unsigned seed, const Tokens& tokens) : rng_(seed), tokens_(tokens) {}

  std::string mutate(const std::string& in, const std::string& other) {
    std::string s = in;
    for (int k = 0, n = 1 + int(rng_() % 3); k < n; ++k) step(s, other);
    // Insertions and splices feed back through the pool, so without this cap of 1 MiB inputs could
    // grow from round to round.
    if (s.size() > (1u << 20)) s.resize(1u << 20);
    return s;
  }

private:
  // An empty range gives 0 instead of a division by zero; callers that index with the result must
  // still check for emptiness.
  size_t pick(size_t n) { return n ? size_t(rng_() % n) : 0; }

  void step(std::string& s, const std::string& other) {
    switch (rng_() % 8) {
    case 0:
      if (!s.empty()) s[pick(s.size())] ^= char(1 << (rng_() % 8));
      break;
    case 1:
      if (!tokens_.empty()) s.insert(pick(s.size() + 1), tokens_[pick(tokens_.size())]);
      break;
    case 2:
      if (!s.empty()) {
        const size_t a = pick(s.size());
        s.erase(a, std::min(s.size() - a, 1 + pick(16)));
      }
      break;
    case 3:
      if (!s.empty()) {
        const size_t a = pick(s.size());
        s.insert(pick(s.size() + 1), s.substr(a, 1 + pick(64)));
      }
      break;
    case 4:
      if (!s.empty()) s.resize(pick(s.size()));
      break;
    case 5: {  // a little-endian word with an edge value, written over the input
      static const uint32_t words[] = {0, 1, 2, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000u,
                                       0xffffffffu, 0x100000, 0x100001, 0xf2b49e2c};
      const uint32_t w = words[pick(sizeof words / sizeof *words)];
      const size_t at = pick(s.size() + 1);
      for (int i = 0; i < 4; ++i) {
        const char c = char((w >> (8 * i)) & 0xff);
        // Bytes past the end are appended: with five bytes and at = 3, two are overwritten and two
        // added, giving seven.
        if (at + size_t(i) < s.size()) s[at + size_t(i)] = c;
        else s.push_back(c);
      }
      break;
    }
    case 6:  // a byte with an edge value
      if (!s.empty()) {
        static const unsigned char bytes[] = {0, 0x80, 0xc0, 0xc1, 0xe0, 0xed, 0xf0, 0xf4, 0xf5, 0xff, '"', '\\', '{'};
        s[pick(s.size())] = char(bytes[pick(sizeof bytes)]);
      }
      break;
    default:  // splice with another input
      if (!other.empty()) s = s.substr(0, pick(s.size() + 1)) + other.substr(pick(other.size()));
      break;
    }
  }

  std::mt19937 rng_;
  // Only a reference, so the token list must outlive the mutator.
  const Tokens& tokens_;
};

}  // namespace

namespace {

void keepCurrent() {
  if (!gCurrent) return;
  const std::string file = std::string(gName) + "-finding.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes the file before
  // abort() can end the process.
  std::ofstream(file, std::ios::binary) << *gCurrent;
  std::fprintf(stderr, "%s: input (%zu bytes) written to %s\n", gName, gCurrent->size(), file.c_str());
}

}  // namespace

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "%s: FINDING: %s\n", gName, what);
  keepCurrent();
  std::abort();
}

int run(int argc, char** argv, const char* name, const Tokens& tokens) {
  gName = name;
  // A sanitizer's report keeps the input that led to it too.
  __sanitizer_set_death_callback(keepCurrent);
  long seconds = 60, runs = -1, seed = 1;
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] == '-') {
      seconds = flagValue(a, "-max_total_time=", seconds);
      runs = flagValue(a, "-runs=", runs);
      seed = flagValue(a, "-seed=", seed);
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(a, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      // Directory order is unspecified; sorting keeps the corpus order, and so the seeded choices,
      // repeatable.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) corpus.push_back(readFile(f));
    } else {
      corpus.push_back(readFile(a));
    }
  }
  // One empty input keeps the modulo by corpus.size() below from dividing by zero.
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& c : corpus) {
    gCurrent = &c;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(c.data()), c.size());
  }
  std::fprintf(stderr, "%s: %zu seeds replayed\n", name, corpus.size());

  Mutator m{static_cast<unsigned>(seed), tokens};
  const size_t seeds = corpus.size();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long done = 0;
  std::mt19937 pickRng(static_cast<unsigned>(seed) * 7919u);
  while ((runs < 0 || done < runs) && std::chrono::steady_clock::now() < end) {
    const std::string& base = corpus[pickRng() % corpus.size()];
    const std::string& other = corpus[pickRng() % corpus.size()];
    const std::string input = m.mutate(base, other);
    gCurrent = &input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    // Without coverage feedback, a bounded pool of earlier mutations carries changes further.
    if (pickRng() % 8 == 0) {
      if (corpus.size() < seeds + 256) corpus.push_back(input);
      else corpus[seeds + size_t(done) % 256] = input;
    }
    ++done;
  }
  gCurrent = nullptr;
  std::fprintf(stderr, "%s: %ld mutated inputs, no finding\n", name, done);
  return 0;
}

}  // namespace ovfuzz
