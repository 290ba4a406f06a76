/*
 * Formats engine log lines for an installable sink, batches guard reports so they cannot flood it,
 * and converts between wide strings and UTF-8. One mutex guards the sink and the document path
 * callback: the sink runs while it is held, the callback after it is released.
 */
#include "engine/EngineLog.h"
#include "platform/CLocale.h"

#include "dsp/framework/MultiChannelFx.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace ov::engine {
namespace {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkRef() {
    static LogSink s;
    return s;
}
std::function<std::string()>& docPathRef() {
    static std::function<std::string()> f;
    return f;
}
} // namespace

// Trips add up in held, and a line goes out once five seconds have passed since the last. With 3
// trips at 0 s, 2 at 2 s and 1 at 6 s, it logs 3 and then 3. No timer runs here, so held trips
// wait for the next call.
void reportGuardTrips() {
    static std::mutex m;
    static uint64_t held = 0;
    static std::string lastId;
    static std::chrono::steady_clock::time_point lastLine{};
    static bool logged = false;
    std::lock_guard<std::mutex> g(m);
    const DSPLib::GuardReport r = DSPLib::takeGuardReport();
    if (r.trips) {
        held += r.trips;
        lastId = r.lastId;
    }
    const auto now = std::chrono::steady_clock::now();
    // The logged flag lets the first line out whatever the clock reads, as lastLine starts at the
    // clock's epoch.
    if (held == 0 || (logged && now - lastLine < std::chrono::seconds(5))) return;
    logLine(2, __FILE__, __LINE__, "Non-finite output: %llu effect block(s) muted and reset, the last in %s",
            static_cast<unsigned long long>(held), lastId.c_str());
    held = 0;
    lastLine = now;
    logged = true;
}

void setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> g(hookMutex());
    sinkRef() = std::move(sink);
}

// The sink is called under the hook mutex, which is not recursive, so a sink must not log, replace
// itself or call docPath.
void logLine(unsigned level, const char* file, int line, const char* format, ...) {
    std::lock_guard<std::mutex> g(hookMutex());
    if (!sinkRef() || !format) return;
    const ov::platform::CLocaleScope cLocale;
    va_list ap;
    va_start(ap, format);
    // Measuring consumes ap, so the second pass needs its own copy. For "abc", n is 3 and the
    // buffer 4, the extra char being the terminator.
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, ap2);
        text.assign(buf.data(), size_t(n));
    }
    va_end(ap2);
    sinkRef()(level, file, line, text);
}

void setDocPathProvider(std::function<std::string()> provider) {
    std::lock_guard<std::mutex> g(hookMutex());
    docPathRef() = std::move(provider);
}

// Calls a copy outside the lock, so the provider may itself log.
std::string docPath() {
    std::function<std::string()> f;
    {
        std::lock_guard<std::mutex> g(hookMutex());
        f = docPathRef();
    }
    return f ? f() : std::string();
}

// Each wchar_t is taken as one code point: U+00E9 becomes C3 A9.
std::string toUtf8(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        auto c = static_cast<unsigned long>(wc);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring fromUtf8(const std::string& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned long cp = 0;
        int extra = 0;
        if (c < 0x80) { cp = c; }
        else if ((c >> 5) == 0x6) { cp = c & 0x1F; extra = 1; }
        else if ((c >> 4) == 0xE) { cp = c & 0x0F; extra = 2; }
        else if ((c >> 3) == 0x1E) { cp = c & 0x07; extra = 3; }
        else { out += L'?'; ++i; continue; }
        // A sequence cut off by the end of the string gives one '?' and ends the loop; the check
        // keeps the reads below in range.
        if (extra && i + size_t(extra) >= s.size()) { out += L'?'; break; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cc >> 6) != 0x2) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so C3 41 gives "?A".
        if (!ok) { out += L'?'; ++i; continue; }
        out += wchar_t(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

} // namespace ov::engine
