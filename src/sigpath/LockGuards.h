#pragma once
#include "sigpath/RuvoSigPathImpl.h"

namespace ov::zema {

// The read side, waiting in 100 ms steps; re-entrant on the thread that holds either side.
class ReadGuard {
public:
    explicit ReadGuard(const RuvoSigPathImpl& p) : m_p(p) { m_p.enterReadWaiting(); }
    ~ReadGuard() {
        m_p.lock().exitRead();
        m_p.applyPendingParams();
    }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    const RuvoSigPathImpl& m_p;
};

class WriteGuard {
public:
    explicit WriteGuard(const RuvoSigPathImpl& p) : m_p(p) { m_p.lock().enterWrite(); }
    ~WriteGuard() {
        m_p.channelSplitter().drainPending();
        m_p.lock().exitWrite();
        m_p.applyPendingParams();
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    const RuvoSigPathImpl& m_p;
};

} // namespace ov::zema
