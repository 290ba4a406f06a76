// The WAV import checks over any bytes stored as a .wav file: every outcome is one of the
// listed codes with its message, a pass has an accepted rate, and no reader is left held; and
// the first samples of whatever the reader opens read as the impulse-response loader reads them.
#include "fuzz/FuzzDriver.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/WavGuard.h"
#include "libraries/OVWaveFileErrorHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string dir;
  static const std::string path = [] {
    const char* t = std::getenv("TMPDIR");
    dir = std::string(t && *t ? t : "/tmp") + "/ov_wav_import_fuzz_" + std::to_string(getpid());
    juce::File(dir).createDirectory();
    std::atexit([] { juce::File(dir).deleteRecursively(); });
    return dir + "/in.wav";
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  static OVWaveFileErrorHandler checker;
  const bool ok = checker.checkFile(juce::File(path));
  const int code = checker.m_errorCode;
  if (ok != (code == 0)) ovfuzz::finding("a result that disagrees with its code");
  if (ok && !checker.m_errorMessage.empty()) ovfuzz::finding("a pass with a message");
  if (!ok && checker.m_errorMessage.empty()) ovfuzz::finding("a refusal without a message");
  if (code != 0 && code != 5 && code != 6 && code != 7 && code != 9) ovfuzz::finding("a code the bytes cannot cause");
  // What the impulse-response loader does next with a file: its first samples, through the
  // same reader, behind the same guard (a read that never ends shows as the run's time-out).
  {
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(path));
    if (stream->openedOk() && ov::wavFormatSafeToOpen(*stream)) {
      juce::WavAudioFormat wav;
      std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
      if (reader) {
        static int raw[2048];
        int* dest[2] = {raw, nullptr};
        reader->read(dest, 1, 0, 2048, false);
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}

OV_FUZZ_MAIN("wav_import_fuzz", (ovfuzz::Tokens{"RIFF", "WAVE", "fmt ", "data", "LIST", "ds64", "RF64",
                                                 std::string("\x10\0\0\0", 4), std::string("\xff\xff\xff\xff", 4)}))
