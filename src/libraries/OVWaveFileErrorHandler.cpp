/*
 * Runs a file through the import rules from cheapest to costliest: existence, then the name, then
 * opening it with a decoder, then the rate, bit depth and length the decoder reports. The open
 * reader is shared state between the checks and the error log, and it is closed again on each way
 * out. Code and message are set together, so a caller that gets false can show the message
 * directly.
 */
#include "libraries/OVWaveFileErrorHandler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Log.h"
#include "app/WavGuard.h"

namespace {

// Codes without a text, 0 and 8 among them, give an empty string.
const char* messageOf(int code) {
  switch (code) {
    case 1: return "file not exist.";
    case 2: return "This file name is too long.";
    case 3:
      return "The name must be within only 20 characters in ASCII letters (a-z,A-Z), digits (0-9), underscore (_), "
             "dot(.) and dash(-) and space( ).";
    case 4: return "not wav file";
    case 5: return "file format fail.";
    case 6: return "error sample rate";
    case 7: return "error bps";
    case 9: return "file too long";
    default: return "";
  }
}

// The extension as the file framework defines it: from the last dot of the last component on.
std::string extensionOf(const std::string& name) {
  // "a.b.wav" gives ".wav", and a name without a dot gives an empty string, which then fails the
  // extension rule.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

OVWaveFileErrorHandler::OVWaveFileErrorHandler() { m_formatManager.registerBasicFormats(); }

OVWaveFileErrorHandler::~OVWaveFileErrorHandler() = default;

// Returns false so that a check can record its code and leave in one statement.
bool OVWaveFileErrorHandler::fail(int code) {
  m_errorCode = code;
  m_errorMessage = messageOf(code);
  return false;
}

bool OVWaveFileErrorHandler::lengthMs(int64_t& ms) const {
  const int64_t frames = m_reader->lengthInSamples;
  // Keeps frames * 1000 within 64 bits.
  if (frames < 0 || frames > std::numeric_limits<int64_t>::max() / 1000) return false;
  const double v = double(frames * 1000) / m_reader->sampleRate;
  // The negated comparison also catches NaN, and the upper bound catches infinity from a zero
  // rate, so the cast below stays in range. On false, ms is left untouched.
  if (!(v >= 0.0) || v > 9.0e18) return false;
  ms = int64_t(v);
  return true;
}

// Needs the reader still open, so the checks call it after fail() and before anything resets the
// reader. It then closes the reader itself; a length that cannot be computed is logged as -1.
void OVWaveFileErrorHandler::logError() {
  if (!m_reader) return;
  int64_t ms = -1;
  lengthMs(ms);
  OVLOG(OV_LOG_ERR, "sample rate = %lf, bps = %u, length = %ld ms", m_reader->sampleRate,
        unsigned(m_reader->bitsPerSample), long(ms));
  m_reader.reset();
}

bool OVWaveFileErrorHandler::checkFile(const juce::File& file) {
  return checkFileAs(file, file.getFileName().toStdString());
}

bool OVWaveFileErrorHandler::checkFileAs(const juce::File& file, const std::string& name) {
  m_reader.reset();
  if (file.getFullPathName().isEmpty() || !file.exists()) return fail(kMissing);

  std::string ext = extensionOf(name);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  if (ext != ".WAV") return fail(kNotWav);
  // The limit leaves out the extension and counts bytes: with ".wav" a name may have 24 bytes, and
  // 25 fail. The extension test has to come first, since its size is used here.
  if (name.size() > ext.size() + 20) return fail(kNameTooLong);
  // Bytes of a multi-byte UTF-8 character lie above the ASCII ranges, so such names fail unless
  // m_extraNameChars lists those bytes.
  for (unsigned char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '.' || c == '_' ||
                    std::find(m_extraNameChars.begin(), m_extraNameChars.end(), char(c)) != m_extraNameChars.end();
    if (!ok) return fail(kNameChars);
  }

  // The file's own extension picks the decoders; a folder named *.wav opens no stream.
  for (int i = 0; i < m_formatManager.getNumKnownFormats() && !m_reader; ++i) {
    juce::AudioFormat* format = m_formatManager.getKnownFormat(i);
    if (!format->canHandleFile(file)) continue;
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk()) continue;
    // Looks at the header before a decoder is given the stream; a refusal ends the whole check
    // instead of trying the next format.
    if (!ov::wavFormatSafeToOpen(*stream)) {
      OVLOG(OV_LOG_ERR, "wav check: a format chunk no audio file has, refused: %s", name.c_str());
      return fail(kNotAudio);
    }
    // The format deletes the stream when it cannot read it.
    m_reader.reset(format->createReaderFor(stream.release(), true));
  }
  if (!m_reader) return fail(kNotAudio);

  const double rate = m_reader->sampleRate;
  bool rateOk = false;
  // Bounds the rate first because llround has no defined result for NaN or huge values. Both sides
  // are then compared as whole hertz, so 44.1 in the list matches 44100 despite floating-point
  // error.
  if (std::isfinite(rate) && rate > 0.0 && rate < 1.0e9) {
    const long long r = std::llround(rate);
    for (double k : m_sampleRates)
      if (std::llround(k * 1000.0) == r) rateOk = true;
  }
  if (!rateOk) {
    fail(kSampleRate);
    logError();
    return false;
  }
  bool bpsOk = false;
  for (int b : m_bitsPerSample)
    if (int(m_reader->bitsPerSample) == b) bpsOk = true;
  if (!bpsOk) {
    fail(kBitsPerSample);
    logError();
    return false;
  }
  int64_t ms = 0;
  // The limit itself passes, and lengthMs drops fractions: at 44100 Hz, 2205044 frames give 50000
  // ms and pass, while 2205045 give 50001 and fail.
  if (!lengthMs(ms) || ms > m_maxLengthMs) {
    fail(kTooLong);
    logError();
    return false;
  }
  // Closes the file on success too, so the handler does not keep it open after the check.
  m_reader.reset();
  m_errorCode = 0;
  m_errorMessage.clear();
  return true;
}
