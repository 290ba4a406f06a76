#pragma once
// JUCE's WAV reader trusts a file's format chunk: a sample rate of -1 with a byte rate of
// INT_MIN traps in its division (SIGFPE, which takes the host down with it), and a frame wider
// than its read buffer makes every read of samples loop for ever. Whatever opens an outside WAV
// file through that reader asks this first.
namespace juce {
class InputStream;
}

namespace ov {
// False when a format chunk the reader would take in has a sample rate or channel count that is
// not positive, or a frame wider than the reader's buffer: no audio file has one. True for
// anything else, including bytes that are no WAV at all (the reader refuses those itself). The
// stream is back where it was on return.
bool wavFormatSafeToOpen(juce::InputStream& in);
}  // namespace ov
