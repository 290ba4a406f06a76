#pragma once
// A replay-and-mutate driver for the byte-level fuzz targets, for builds without libFuzzer: each
// target defines LLVMFuzzerTestOneInput (libFuzzer's entry point) and, through OV_FUZZ_MAIN, a
// main() that replays the seed corpus and then runs random mutations of it for a bounded time or
// number of runs:
//   TARGET [-max_total_time=S] [-runs=N] [-seed=N] SEED_DIR_OR_FILE...
// A finding aborts (sanitizers report theirs themselves) after writing the input to
// TARGET-finding.bin in the working folder; a sanitizer's report writes it there too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ovfuzz {

// Words a target's format is made of; mutations insert them.
using Tokens = std::vector<std::string>;

int run(int argc, char** argv, const char* name, const Tokens& tokens);

// Reports a broken property of the input being run and aborts.
[[noreturn]] void finding(const char* what);

}  // namespace ovfuzz

#ifdef OV_WITH_LIBFUZZER
#define OV_FUZZ_MAIN(name, tokens)
#else
#define OV_FUZZ_MAIN(name, tokens) \
  int main(int argc, char** argv) { return ovfuzz::run(argc, argv, name, tokens); }
#endif
