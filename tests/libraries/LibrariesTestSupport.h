/*
 * Gives the library tests a private directory tree, writes small input files into it and reads
 * back what the code under test left on disk. A Tree has to be made before the stores and handlers
 * that work in it, because its constructor redirects the environment and fills the resources.
 * Tests then write their input, run the code and compare the outcome through readJson or snapshot.
 * The environment belongs to the whole process, so Trees that overlap must end in the reverse
 * order of their making. Scripts stands apart and gathers text from several threads under a lock.
 */
#pragma once
// A temporary product tree for the library tests: OV_ROOT, OV_RESOURCES_DIR and TMPDIR point into
// it, the shipped libraries are copied into its resources, and small WAV files are written on
// request.
#include <juce_audio_formats/juce_audio_formats.h>
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"

namespace libtest {

namespace fs = std::filesystem;

// The defaults describe a file the import checks accept, so an empty {} means a good WAV: 2048
// mono frames of 3 bytes, 6144 bytes of audio.
struct WavShape {
  int rate = 48000;
  int bits = 24;
  int channels = 1;
  int64_t frames = 2048;
};

// A PCM WAV written byte by byte (so that any length and any rate can be made): a decaying
// ramp in channel 0, silence elsewhere.
inline void writeWav(const fs::path& p, const WavShape& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  const int bytes = s.bits / 8;
  const uint64_t dataSize = uint64_t(s.frames) * uint64_t(s.channels) * uint64_t(bytes);
  // Both helpers write the value's bytes as they lie in memory, which matches the little-endian
  // WAV layout on a little-endian host.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own tag and size field: the 44-byte header less 8, plus the
  // audio. The default shape gives 36 + 6144 = 6180.
  u32(uint32_t(36 + dataSize));
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(uint16_t(s.channels));
  u32(uint32_t(s.rate));
  u32(uint32_t(s.rate * s.channels * bytes));
  u16(uint16_t(s.channels * bytes));
  u16(uint16_t(s.bits));
  out.write("data", 4);
  u32(uint32_t(dataSize));
  std::vector<char> frame(size_t(s.channels * bytes), 0);
  std::vector<char> block;
  block.reserve(1 << 20);
  for (int64_t n = 0; n < s.frames; ++n) {
    std::fill(frame.begin(), frame.end(), 0);
    if (n < 4096) {
      // n % 7 - 3 runs from -3 to 3, so the peak is half of full scale. At 16 bits frame 0 is -0.5
      // * 32767 = -16383.5, rounded to -16384 and stored as the bytes 00 c0.
      const double v = 0.5 * std::exp(-double(n) / 300.0) * ((n % 7) - 3) / 3.0;
      const int64_t full = (int64_t(1) << (s.bits - 1)) - 1;
      int64_t q = int64_t(std::llround(v * double(full)));
      // 8-bit WAV samples are unsigned, with 128 as the zero level.
      if (s.bits == 8) q += 128;
      for (int b = 0; b < bytes; ++b) frame[size_t(b)] = char((q >> (8 * b)) & 0xff);
    }
    block.insert(block.end(), frame.begin(), frame.end());
    // Flushing at 1 MiB keeps memory use level for files of millions of frames.
    if (block.size() >= (1 << 20)) {
      out.write(block.data(), std::streamsize(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), std::streamsize(block.size()));
}

// The outcome of the read is not passed on, so a test that depends on the file having parsed must
// check the type of the value.
inline Json::Value readJson(const fs::path& p) {
  Json::Value v;
  ProductHelper::readJsonFile(p.string(), v);
  return v;
}

inline Json::Value readJsonText(const std::string& text) {
  Json::Value v;
  ProductHelper::readJsonString(text, v);
  return v;
}

// Every file below root with its bytes, for "nothing changed" checks.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are relative to root, and folders are entered too, so a new empty folder also makes two
  // snapshots differ.
  std::map<std::string, std::string> m;
  std::error_code ec;
  if (!fs::exists(root, ec)) return m;
  for (auto& e : fs::recursive_directory_iterator(root, ec))
    m[e.path().lexically_relative(root).string()] = e.is_regular_file() ? apptest::slurp(e.path()) : "<dir>";
  return m;
}

class Tree : public apptest::TempRoot {
public:
  Tree() {
    const char* t = std::getenv("TMPDIR");
    // Remembers whether TMPDIR was set at all, so that the destructor can remove it again instead
    // of leaving it set to an empty value.
    hadTmp_ = t != nullptr;
    if (t) oldTmp_ = t;
    tmp = root / "tmp";
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    const char* src = std::getenv("OV_SOURCE_DIR");
    const fs::path html = fs::path(src ? src : ".") / "resources" / "HTML";
    for (const char* lib : {"FactoryDefaultIRLib", "BundleFactoryIRLib", "FactoryDefaultLocalPresets"})
      fs::copy(html / lib, res / "HTML" / lib, fs::copy_options::recursive);
  }
  ~Tree() {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  fs::path lib() const { return ZemaZa2Helper().docIRWavLibs(); }
  fs::path tmp;

private:
  std::string oldTmp_;
  bool hadTmp_ = false;
};

// Scripts posted by the handler's workers.
struct Scripts {
  std::mutex m;
  std::vector<std::string> all;
  void add(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    all.push_back(s);
  }
  // Returns a copy made under the lock, so a test can walk the list while workers go on adding to
  // it.
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> g(m);
    return all;
  }
};

}  // namespace libtest
