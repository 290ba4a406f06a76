/*
 * Renders a cabinet either by convolving with a stored response or by running eight filters in
 * series, then adds optional back and rear colouring. setType selects the source and records
 * whether the cabinet is closed; setCabBack compares that with the wanted back, and setCabRear
 * reads the back last chosen, so it belongs after setCabBack. vDSP_Process branches on the mode:
 * the filter bank returns after the colouring, while the convolution path goes on to extra filters
 * for two cabinets and a final level scale.
 */
#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"

#include <cstring>

#include "dsp/data/cab/CabData.h"
#include "platform/vdsp/Lanes.h"

using namespace CabData;

namespace {
struct Db {
    const CabEntry* entries;
    unsigned count;
};
// Number 1 has no table because it stands for the filter-modelled cabinets; it and unknown numbers
// give a null table with count 0, which callers test before indexing.
Db databaseNo(unsigned db) {
    switch (db) {
    case 0: return {s_CabDatabase_44, 49};
    case 2: return {s_CabTwoNotesDatabase_44, 52};
    case 3: return {s_CabAmplitube4Database_44, 9};
    case 4: return {s_CabOthersDatabase_44, 3};
    case 6: return {s_CabZaboQuellanDatabase_44, 6};
    default: return {nullptr, 0};
    }
}

enum Kind { PK, LS, HS, LP, HP };
struct Stage {
    Kind kind;
    float gain, freq, q;
};
struct IIRCab {
    int closed;
    Stage stages[8];
};
// Rows follow the order of kIIRNames, since one index reads both.
const IIRCab kIIRCabs[6] = {
    {0, {{HP, 0, 90.7f, 1.18f}, {PK, -3, 495, 1.52f}, {PK, -0.92f, 1550, 0.71f}, {PK, 3.5f, 100, 1},
         {PK, 2, 6620, 0.71f}, {PK, -0.1f, 1550, 0.71f}, {PK, -0.1f, 495, 1.52f}, {PK, 0.1f, 6620, 0.71f}}},
    {0, {{LS, -3, 1840, 2}, {PK, 2, 230, 2.25f}, {PK, -2.5f, 630, 2}, {PK, -4, 1950, 0.44f}, {PK, 2, 3600, 0.25f},
         {PK, -0.1f, 495, 1.52f}, {PK, -0.1f, 1550, 0.71f}, {HS, 0.1f, 6020, 2}}},
    {1, {{PK, -6, 150, 3}, {PK, -3, 73, 2}, {PK, -6, 500, 1}, {PK, 4, 1300, 2}, {LP, 0, 7170, 0.7f},
         {PK, -10, 3690, 3}, {PK, 3, 2700, 4}, {HP, 0, 80.7f, 0.71f}}},
    {1, {{HP, 0, 80.7f, 0.7f}, {PK, -5, 63, 2}, {PK, -2, 165, 2}, {PK, -3, 857, 1}, {PK, -8, 514, 2},
         {PK, -8, 298, 1}, {LP, 0, 6180, 0.7f}, {PK, 3, 2340, 0.7f}}},
    {1, {{PK, 3, 88.7f, 2}, {PK, -5, 120, 4}, {HS, 1, 1000, 4}, {PK, -12, 410, 0.78f}, {PK, -5, 1880, 2},
         {PK, 3, 5000, 1}, {LP, 0, 3070, 1}, {HP, 0, 81, 1.08f}}},
    {1, {{PK, 3, 1040, 3}, {PK, 3, 125, 2}, {HP, 0, 60, 0.707f}, {PK, -8, 205, 2}, {PK, -12, 533, 1},
         {PK, 9, 2410, 0.5f}, {PK, -6, 4480, 3}, {HS, -15, 8650, 3}}},
};

void design(FiltBiquad& f, const Stage& s) {
    switch (s.kind) {
    case PK: f.setPK(s.gain, s.freq, s.q); break;
    case LS: f.setLS(s.gain, s.freq, s.q); break;
    case HS: f.setHS(s.gain, s.freq, s.q); break;
    case LP: f.setLP(s.gain, s.freq, s.q); break;
    case HP: f.setHP(s.gain, s.freq, s.q); break;
    }
}

float s_unitImpulse[942] = {1.f};
} // namespace

const char* const zemaAmp2CabSim::kIIRNames[6] = {"IIRCabAcousticI", "IIRCabAcousticII", "IIRCabRedhead",
                                                  "IIRCabGK800", "IIRCabSVTBlueline", "IIRCabSuperBassman"};

// bank needs room for eight filters and stays untouched when the index is refused.
bool zemaAmp2CabSim::designIIRCab(unsigned index, FiltBiquad* bank) {
    if (index >= 6) return false;
    for (int i = 0; i < 8; ++i) design(bank[i], kIIRCabs[index].stages[i]);
    return true;
}

zemaAmp2CabSim::zemaAmp2CabSim() {
    m_conv.setFirLength(942);
    m_conv.setResponse(s_unitImpulse, 942);
    setType(0, 0, 0);
}

void zemaAmp2CabSim::setType(unsigned mode, unsigned index, unsigned database) {
    const bool bankRan = m_mode == 1 && m_on;
    m_database = database;
    m_type = index;
    m_mode = mode;
    // Only database 0 with index 0 is bypass; index 0 of database 2, for example, is a real
    // cabinet and switches processing on.
    m_on = database != 0 || index != 0;
    if (mode == 0) {
        const Db db = databaseNo(database);
        // A refused selection returns with the previous response, level and closed flag still in
        // place.
        if (!db.entries || index >= db.count) return;
        const CabEntry& e = db.entries[index];
        m_src = e.response;
        m_srcLen = e.length;
        const int L = CabRateMatch::firLengthFor(LibCommon::sampleRate);
        if (L > 0) m_conv.setFirLength(L);
        m_closed = e.closed;
        if (m_match.bring(m_src, m_srcLen, m_conv)) m_g = m_match.getLevelCorrection();
        // These designs and the filters run in vDSP_Process must match: index 0 uses both, index 1
        // only m_post1.
        if (database == 6) {
            if (index == 0) {
                m_post1.setPK(22.f, 84.2f, 20.f);
                m_post2.setLS(-12.f, 60.f, 4.f);
            } else if (index == 1) {
                m_post1.setLS(1.5f, 200.f, 3.f);
            }
        }
    } else if (mode == 1 && database == 1 && index < 6) {
        m_closed = kIIRCabs[index].closed;
        // The bank kept its memory from the last filter-modelled cabinet while a response
        // played; given to this cabinet's design it rang out far above the input.
        if (!bankRan)
            for (FiltBiquad& f : m_iir) f.clearState();
        for (int i = 0; i < 8; ++i) design(m_iir[i], kIIRCabs[index].stages[i]);
    } else {
        return;
    }
    // Once a back is chosen, its correction is for this cabinet's back: the cabinet changed after
    // it kept the last cabinet's correction (6 dB off at 100 Hz) until the back was moved.
    if (m_backChosen) setCabBack(m_back);
}

// The correction runs only when the wanted back differs from the cabinet's own: a closed cabinet
// (m_closed 1) asked for back 0 gets -6 dB at 100 Hz and a +1 dB shelf at 4000 Hz, while back 1
// leaves it off.
void zemaAmp2CabSim::setCabBack(int back) {
    m_back = back;
    m_backChosen = true;
    // Switched on, the correction starts from silence, not from the memory it kept while off.
    if (!m_backOn && ((back == 1 && m_closed == 0) || (back == 0 && m_closed == 1))) {
        m_backPeak.clearState();
        m_backShelf.clearState();
    }
    if (back == 1 && m_closed == 0) {
        m_backOn = true;
        m_backPeak.setPK(6.f, 100.f, 2.5f);
        m_backShelf.setHS(-4.f, 4000.f, 4.f);
    } else if (back == 0 && m_closed == 1) {
        m_backOn = true;
        m_backPeak.setPK(-6.f, 100.f, 2.5f);
        m_backShelf.setHS(1.f, 4000.f, 4.f);
    } else {
        m_backOn = false;
    }
}

// The shelf depends on m_back: back 0 takes -8 dB at 5500 Hz, back 1 takes -12 dB at 4000 Hz, and
// another value keeps the earlier designs. The filters are designed even when rear is 0; m_rearOn
// alone decides whether they run.
void zemaAmp2CabSim::setCabRear(int rear) {
    m_rearGain = 0.5f;
    m_rearOn = rear > 0;
    if (m_back == 0 || m_back == 1) {
        m_rearPeak1.setPK(15.f, 120.f, 1.f);
        m_rearPeak2.setPK(-6.f, 1500.f, 1.f);
        if (m_back == 0)
            m_rearShelf.setHS(-8.f, 5500.f, 4.f);
        else
            m_rearShelf.setHS(-12.f, 4000.f, 4.f);
    }
}

const char* zemaAmp2CabSim::getName() const {
    if (m_database == 1) return m_type < 6 ? kIIRNames[m_type] : "CabNone";
    const Db db = databaseNo(m_database);
    if (!db.entries || m_type >= db.count) return "CabNone";
    return db.entries[m_type].name;
}

// Works in place and covers the back correction as well as the rear colouring, in that order; both
// processing paths call it after the cabinet itself.
void zemaAmp2CabSim::applyRear(float* out, int n) {
    if (m_backOn) {
        m_backPeak.vDSP_process(out, out, n);
        m_backShelf.vDSP_process(out, out, n);
    }
    if (m_rearOn) {
        m_rearPeak1.vDSP_process(out, out, n);
        m_rearPeak2.vDSP_process(out, out, n);
        m_rearShelf.vDSP_process(out, out, n);
        const float g = m_rearGain;
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            lanes::put(out + i, lanes::get<T>(out + i) * lanes::splat<T>(g));
        });
    }
}

void zemaAmp2CabSim::vDSP_firProcess(const float* in, float* out, unsigned n) {
    if (!m_on) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    m_conv.process(in, out, int(n));
    applyRear(out, int(n));
}

void zemaAmp2CabSim::vDSP_iirProcess(const float* in, float* out, unsigned n) {
    if (!m_on) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    // Only the first stage reads in; the other seven work on out, so the stages run in series
    // without a scratch buffer.
    m_iir[0].vDSP_process(in, out, int(n));
    for (int i = 1; i < 8; ++i) m_iir[i].vDSP_process(out, out, int(n));
    applyRear(out, int(n));
}

void zemaAmp2CabSim::vDSP_Process(const float* in, float* out, unsigned n) {
    if (m_mode == 1) {
        vDSP_iirProcess(in, out, n);
        return;
    }
    if (m_mode != 0) {
        // Not a mode of this core: pass the signal rather than leave stale output.
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    vDSP_firProcess(in, out, n);
    if (m_database == 6 && m_on) {
        if (m_type == 0) {
            m_post1.vDSP_process(out, out, int(n));
            m_post2.vDSP_process(out, out, int(n));
        } else if (m_type == 1) {
            m_post1.vDSP_process(out, out, int(n));
        }
    }
    // Reached in mode 0 alone, even in bypass, so with m_g at 1 a bypassed sample of 0.5 becomes
    // 0.1. The filter-modelled cabinets returned earlier and get no such scale.
    const float scale = m_g * 0.2f;
    for (unsigned i = 0; i < n; ++i) out[i] *= scale;
}

void zemaAmp2CabSim::clearState() {
    m_conv.clearHistory();
    for (FiltBiquad* f : {&m_backPeak, &m_backShelf, &m_rearPeak1, &m_rearPeak2, &m_rearShelf, &m_post1, &m_post2})
        f->clearState();
    for (FiltBiquad& f : m_iir) f.clearState();
}
