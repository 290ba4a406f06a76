#pragma once
// Decides whether an audio file may enter the user impulse-response library: it exists, is named
// *.wav with a short plain-ASCII name, opens as audio, and has an accepted rate, width and length.
// The first rule that fails sets the code and message, readable until the next check.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OVWaveFileErrorHandler {
public:
  enum Code { kOk = 0, kMissing = 1, kNameTooLong = 2, kNameChars = 3, kNotWav = 4, kNotAudio = 5,
              kSampleRate = 6, kBitsPerSample = 7, kTooLong = 9 };

  OVWaveFileErrorHandler();
  ~OVWaveFileErrorHandler();

  bool checkFile(const juce::File& file);
  // Every rule, with the file stored under name instead of its own (a shortened name).
  bool checkFileAs(const juce::File& file, const std::string& name);
  void logError();

  std::vector<double> m_sampleRates{44.1, 48.0, 88.2, 96.0};
  std::vector<int> m_bitsPerSample{8, 16, 24, 32};
  std::vector<char> m_extraNameChars{'(', ')'};
  int64_t m_maxLengthMs = 50000;
  std::string m_errorMessage;
  int m_errorCode = 0;

private:
  bool fail(int code);
  bool lengthMs(int64_t& ms) const;

  juce::AudioFormatManager m_formatManager;
  std::unique_ptr<juce::AudioFormatReader> m_reader;
};
