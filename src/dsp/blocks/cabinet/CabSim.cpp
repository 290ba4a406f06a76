#include "dsp/blocks/cabinet/CabSim.h"

#include <cmath>
#include <cstring>

using namespace CabData;

CabSim::CabSim() {
    m_conv.setFirLength(471);
    setType(1);
}

int CabSim::defaultFirLength(float rate) {
    if (rate == 44100.f || rate == 32000.f || rate == 22050.f) return 471;
    if (rate == 48000.f) return 512;
    if (rate == 88200.f) return 942;
    if (rate == 96000.f) return 1025;
    return 0;
}

void CabSim::select(unsigned entry) {
    const CabEntry* db = cabSimDatabaseFor(LibCommon::sampleRate);
    int L = defaultFirLength(LibCommon::sampleRate);
    if (!db) {
        if (m_loaded) return; // unlisted rate: keep the response
        // Built at an unlisted rate: start from the 44100 Hz set rather than no response.
        db = s_CabDatabase_44;
        L = m_conv.getFirLength();
    }
    m_loaded = true;
    // The 32000 and 22050 Hz sets fill only their first entries: an empty entry uses the
    // nearest filled one below it (entry 0 is always filled).
    unsigned e = entry;
    while (e > 0 && !db[e].response) --e;
    m_entry = entry;
    m_conv.setFirLength(L);
    m_conv.setResponse(db[e].response, db[e].length);
}

void CabSim::setType(unsigned type) {
    if (type >= unsigned(kNumTypes)) return; // refused: not a cabinet
    m_on = type != 0;
    m_type = type;
    select(type);
}

void CabSim::setTypeFloat(float x) {
    if (std::isnan(x)) return;
    x = x < 0.f ? 0.f : (x > 1.f ? 1.f : x);
    const unsigned entry = unsigned(x * 48.f);
    m_type = entry;
    select(entry);
}

void CabSim::setFirLength(int L) {
    if (L < 1) return;
    m_conv.setFirLength(L);
}

const char* CabSim::getName() const { return s_CabDatabase_44[m_type < unsigned(kNumTypes) ? m_type : 0].name; }

void CabSim::vDSP_firProcess(const float* in, float* out, unsigned n) {
    if (!m_on) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    m_conv.process(in, out, int(n));
}

namespace {
// Out of line, so that the pair's entry keeps no frame.
__attribute__((noinline)) void processEach(CabSim& a, CabSim& b, float* xA, float* xB, unsigned n) {
    a.vDSP_firProcess(xA, xA, n);
    b.vDSP_firProcess(xB, xB, n);
}
} // namespace

void CabSim::vDSP_firProcessPair(CabSim& a, CabSim& b, float* xA, float* xB, unsigned n) {
    if (a.m_on && b.m_on) return CabConvolver::processPair(a.m_conv, b.m_conv, xA, xB, int(n));
    return processEach(a, b, xA, xB, n);
}
