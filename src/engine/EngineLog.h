#pragma once
#include <functional>
#include <string>

// The engine's log hook. The application installs its logger here; until then lines are
// dropped. Never called from the audio thread.
namespace ov::engine {

using LogSink = std::function<void(unsigned level, const char* file, int line, const std::string& text)>;

void setLogSink(LogSink sink);
void logLine(unsigned level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The plug-in's documents folder, where the amp list file lives; empty until the app sets it.
void setDocPathProvider(std::function<std::string()> provider);
std::string docPath();

// Logs what the effect holders' guard found (effects reset after non-finite output): one line
// at most every five seconds, with the count since the last line and the last id. Call it from
// a non-audio thread, typically woken when DSPLib::guardReportPending() turns true.
void reportGuardTrips();

std::string toUtf8(const std::wstring& w);
std::wstring fromUtf8(const std::string& s);

} // namespace ov::engine

#define OV_ENGINE_LOG(level, ...) ::ov::engine::logLine((level), __FILE__, __LINE__, __VA_ARGS__)
