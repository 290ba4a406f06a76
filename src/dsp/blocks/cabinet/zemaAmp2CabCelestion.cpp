/*
 * Plays one speaker response chosen by cabinet, back and microphone. setType finds it in the
 * tables, fits the convolution length to the current sample rate and passes the response through
 * the rate matcher to the convolver, keeping the level correction that results. vDSP_Process then
 * works from that stored state, so a new sample rate is picked up at the next setType.
 */
#include "dsp/blocks/cabinet/zemaAmp2CabCelestion.h"

#include <cstring>

#include "dsp/data/cab/CabData.h"

using namespace CabData;

namespace {
// [back][microphone]: microphone 3 is the SM57 again.
const CabEntry* database(unsigned back, unsigned mic) {
    static const CabEntry* const dbs[2][4] = {
        {s_CabCelestionDatabase_O_SM57_44, s_CabCelestionDatabase_O_MD421_44, s_CabCelestionDatabase_O_R_121_44,
         s_CabCelestionDatabase_O_SM57_44},
        {s_CabCelestionDatabase_C_SM57_44, s_CabCelestionDatabase_C_MD421_44, s_CabCelestionDatabase_C_R_121_44,
         s_CabCelestionDatabase_C_SM57_44}};
    return back <= 1 && mic <= 3 ? dbs[back][mic] : nullptr;
}
float s_unitImpulse[942] = {1.f};
} // namespace

zemaAmp2CabCelestion::zemaAmp2CabCelestion() {
    m_conv.setFirLength(942);
    m_conv.setResponse(s_unitImpulse, 942);
    setType(0, 0, 0);
}

void zemaAmp2CabCelestion::setType(unsigned cabinet, unsigned back, unsigned microphone) {
    m_cabinet = cabinet;
    m_back = back;
    m_mic = microphone;
    m_on = cabinet != 0;
    if (cabinet >= kNumCabinets) return;
    if (const CabEntry* db = database(back, microphone)) {
        m_src = db[cabinet].response;
        m_srcLen = db[cabinet].length;
    }
    // A length of 0 or less keeps the present one.
    const int L = CabRateMatch::firLengthFor(LibCommon::sampleRate);
    if (L > 0) m_conv.setFirLength(L);
    if (m_src && m_match.bring(m_src, m_srcLen, m_conv)) m_g = m_match.getLevelCorrection();
}

const char* zemaAmp2CabCelestion::getName() const {
    const CabEntry* db = database(m_back, m_mic);
    if (!db || m_cabinet >= kNumCabinets) return "No Celestion Data";
    return db[m_cabinet].name;
}

void zemaAmp2CabCelestion::vDSP_Process(const float* in, float* out, unsigned n) {
    if (m_on)
        m_conv.process(in, out, int(n));
    else if (in != out)
        std::memmove(out, in, sizeof(float) * n);
    // The scale also applies when cabinet 0 bypasses the convolver: with m_g at 1, a sample of 0.5
    // leaves as 0.1.
    const float scale = m_g * 0.2f;
    for (unsigned i = 0; i < n; ++i) out[i] *= scale;
}
