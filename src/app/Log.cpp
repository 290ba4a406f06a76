/*
 * Builds log records and delivers them to the installed logger, with an optional echo to stderr.
 * Calls come in through OVLogWithSrcLocation, directly or from a ScopeLogger, and Output filters,
 * formats and writes them. The mutex guards only the logger slot: a writer copies the shared
 * pointer under it and writes after releasing it.
 */
#include "app/Log.h"
#include "platform/CLocale.h"

#include "app/EncryptedLog.h"

#include <juce_core/juce_core.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

// constinit guarantees initialisation before dynamic static constructors run, so those can already
// log.
constinit DebugOutputManager gDebugOutputManager;

namespace {

// Levels are single bits, tested against the mask in Output; a combined value such as 3 gets no
// tag.
const char* tagFor(unsigned level) {
  switch (level) {
    case 1: return "[INF]";
    case 2: return "[ERR]";
    case 4: return "[LOG]";
    case 8: return "[CMD]";
    case 16: return "[JSERR]";
    case 32: return "[JSLOG]";
    case 64: return "[FUNC_FLOW]";
    default: return "";
  }
}

bool showsLocation(unsigned level) { return level != 8 && level != 16 && level != 32; }

// A function-local static is created on first use, so the lock also works during static
// initialisation.
std::mutex& loggerSlotLock() {
  static std::mutex m;
  return m;
}

void writeStderr(const std::string& record) {
  std::fwrite(record.data(), 1, record.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void DebugOutputManager::setLogger(std::shared_ptr<ov::EncryptedFileLogger> logger) {
  std::shared_ptr<ov::EncryptedFileLogger> old;
  {
    std::lock_guard<std::mutex> g(loggerSlotLock());
    old = std::move(installed_);
    installed_ = logger;
    // JUCE gets a plain pointer and does not own the logger; installed_ keeps it alive. Both
    // change under one lock.
    juce::Logger::setCurrentLogger(logger.get());
  }
  // old dies here, outside the lock, once no writer holds it any more.
}

std::shared_ptr<ov::EncryptedFileLogger> DebugOutputManager::logger() const {
  std::lock_guard<std::mutex> g(loggerSlotLock());
  return installed_;
}

int OVFormatLogRecord(unsigned level, const char* file, int line, long long epochMs, unsigned long long tid,
                      const char* text, char* out, int outSize) {
  const juce::String timeText =
      juce::Time(static_cast<juce::int64>(epochMs)).formatted("%m-%d %H:%M:%S") + "." +
      juce::String(static_cast<int>(epochMs % 1000));
  std::string rec = tagFor(level);
  rec += "[";
  rec += timeText.toStdString();
  rec += "]";
  if (showsLocation(level)) {
    const char* base = file ? std::strrchr(file, '/') : nullptr;
    base = base ? base + 1 : (file ? file : "");
    rec += "[";
    rec += base;
    rec += ":" + std::to_string(line) + "] ";
    rec += "[" + std::to_string(static_cast<long long>(getpid())) + ":" + std::to_string(tid) + "]";
  }
  rec += text;
  rec += " [END*]\n";
  if (out && outSize > 0) {
    // Cuts the record to fit: with outSize 10, 9 bytes and the NUL are stored. The return value is
    // the full length regardless.
    const size_t n = std::min(rec.size(), static_cast<size_t>(outSize - 1));
    std::memcpy(out, rec.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(rec.size());
}

void DebugOutputManager::Output(unsigned level, const char* file, int line, const char* format, va_list args) {
  // Tested first, so a masked-out level costs no formatting.
  if ((mask.load(std::memory_order_relaxed) & level) == 0) return;
  char text[2048];
  std::memset(text, 0, sizeof text);
  {
    const ov::platform::CLocaleScope cLocale;
    // Longer messages are cut at 2046 characters.
    std::vsnprintf(text, 2047, format ? format : "", args);
  }

  timeval tv{};
  gettimeofday(&tv, nullptr);
  const long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
  const auto tid = static_cast<unsigned long long>(syscall(SYS_gettid));

  // The first call only measures, the second fills the buffer. Both get the same time and thread
  // id, so the lengths agree.
  const int len = OVFormatLogRecord(level, file, line, ms, tid, text, nullptr, 0);
  std::string record(static_cast<size_t>(len) + 1, '\0');
  OVFormatLogRecord(level, file, line, ms, tid, text, record.data(), len + 1);
  record.resize(static_cast<size_t>(len));

  if (auto lg = logger()) {
    lg->logMessage(juce::String::fromUTF8(record.data(), static_cast<int>(record.size())));
  } else if (juce::Logger::getCurrentLogger() != nullptr) {
    juce::Logger::writeToLog(juce::String::fromUTF8(record.data(), static_cast<int>(record.size())));
  }
  if (echoToStderr.load(std::memory_order_relaxed)) writeStderr(record);
}

void OVLogWithSrcLocation(unsigned level, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  gDebugOutputManager.Output(level, file, line, format, args);
  va_end(args);
}

ScopeLogger::ScopeLogger(const char* file, int line, const char* function)
    : function_(function), file_(file), line_(line) {
  OVLogWithSrcLocation(64, file_, line_, "--->\t%s", function_ ? function_ : "");
}

// Uses the constructor's line number, so entry and exit records pair up.
ScopeLogger::~ScopeLogger() { OVLogWithSrcLocation(64, file_, line_, "<---\t%s", function_ ? function_ : ""); }
