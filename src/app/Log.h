#pragma once
// The application's log: one call with a level and the caller's source location.
#include <atomic>
#include <cstdarg>
#include <memory>

namespace ov { class EncryptedFileLogger; }

enum OVLogLevel : unsigned {
  OV_LOG_INF = 1,
  OV_LOG_ERR = 2,
  OV_LOG_LOG = 4,
  OV_LOG_CMD = 8,
  OV_LOG_JSERR = 16,
  OV_LOG_JSLOG = 32,
  OV_LOG_FUNC_FLOW = 64,
};

class ILogManager {
public:
  virtual ~ILogManager() = default;
  virtual void Output(unsigned level, const char* file, int line, const char* format, va_list args) = 0;
};

class DebugOutputManager : public ILogManager {
public:
  constexpr DebugOutputManager() = default;
  ~DebugOutputManager() override {}
  void Output(unsigned level, const char* file, int line, const char* format, va_list args) override;

  // Installs the logger that receives records (null clears it). Held by shared ownership so
  // that a record being written keeps it alive while another thread clears it.
  void setLogger(std::shared_ptr<ov::EncryptedFileLogger> logger);
  std::shared_ptr<ov::EncryptedFileLogger> logger() const;

  // Enabled level bits; widened with |=, never narrowed by the product.
  std::atomic<unsigned> mask{18};
  // Plain-text copies on stderr, for debug mode only: in a host the console is not private and
  // the file log is encrypted for a reason.
  std::atomic<bool> echoToStderr{false};

private:
  std::shared_ptr<ov::EncryptedFileLogger> installed_;
};

extern constinit DebugOutputManager gDebugOutputManager;

// Builds one record (tag, time, location, text, end mark) without writing it; exposed for tests.
// Returns the record's length; the record is written to out (at most outSize - 1 bytes + NUL).
int OVFormatLogRecord(unsigned level, const char* file, int line, long long epochMs, unsigned long long tid,
                      const char* text, char* out, int outSize);

void OVLogWithSrcLocation(unsigned level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define OVLOG(level, ...) OVLogWithSrcLocation((level), __FILE__, __LINE__, __VA_ARGS__)

// Logs entry and exit of a scope at level 64.
class ScopeLogger {
public:
  ScopeLogger(const char* file, int line, const char* function);
  virtual ~ScopeLogger();
  ScopeLogger(const ScopeLogger&) = delete;
  ScopeLogger& operator=(const ScopeLogger&) = delete;

private:
  const char* function_;
  const char* file_;
  int line_;
};
