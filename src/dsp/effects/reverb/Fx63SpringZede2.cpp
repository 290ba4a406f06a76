/*
 * Turns three knobs into the settings of a spring reverb core and hands that core its audio.
 * apply() writes gains, levels and filter designs into inherited members, and the core reads them
 * from there while it runs. One instance handles one channel: process() wraps it in the core's
 * fade, while processTwin() runs two instances in a single pass.
 */
#include "dsp/effects/reverb/Fx63SpringZede2.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f, 1), DSPLib::knob(L"1", 0.5f, 0), DSPLib::knob(L"2", 0.5f, 2)};
} // namespace

Fx63SpringZede2::Fx63SpringZede2() : SpringCompCore(false, 2.f, -6.f) {
    setTable(kParams);
    m_inGainTarget = 1.f;
    m_targetDelay = kTargetDelay;
    m_tailLevel = 2.5f;
    applyDefaults();
    onSampleRateChanged();
}

void Fx63SpringZede2::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0:
        m_inGainTarget = 0.5f;
        m_tank.setroomsize(float(0.8 + 0.15 * v));
        m_tank.setdampf0(12000.f);
        m_feedback = float(0.6 + 0.35 * v);
        m_chirpLevel = float(3.4 + 3.6 * v);
        break;
    case 1: {
        const float m = float(0.1 + 0.63 * v);
        // Up to m = 0.5 only wet rises, after that only dry falls. Knob 0 still gives wet 0.2, the
        // middle gives wet 0.83 with dry 1, and full gives wet 1 with dry 0.54.
        if (m <= 0.5f) {
            m_wetTarget = 2.f * m;
            m_dryTarget = 1.f;
        } else {
            m_wetTarget = 1.f;
            m_dryTarget = 1.f - 2.f * (m - 0.5f);
        }
        break;
    }
    case 2:
        // Knob 0 gives +9 dB low and -9 dB high, the middle +3 and -3, full +3 and +3.
        m_lowDb = v < 0.5 ? float(3.0 + 6.0 * (1.0 - 2.0 * v)) : 3.f;
        m_highDb = float(12.0 * v - 9.0);
        designTone(m_lowTone, m_lowDb, 120.f, 0.7f);
        designTone(m_highTone, m_highDb, 2500.f, 0.6f);
        break;
    default: break;
    }
}

void Fx63SpringZede2::reapplyParameters() {
    for (int i : {1, 0, 2}) apply(i);
}

void Fx63SpringZede2::onSampleRateChanged() {
    m_targetDelay = kTargetDelay;
    springRateChange();
}

void Fx63SpringZede2::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail.
    clearSignal();
}

void Fx63SpringZede2::process(float** in, float** out, int frames) {
    if (frames <= 0) return;
    float* i0[1] = {in[0]};
    float* o0[1] = {out[0]};
    processWithFade(i0, o0, frames, 1, [&] { wrapperProcess(in[0], out[0], frames); });
}

bool Fx63SpringZede2::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int n = mine.iSamples;
    // Refusing here leaves both instances untouched.
    if (n < 1 || theirs.iSamples != n) return false;
    wrapperProcessPair(*this, static_cast<Fx63SpringZede2&>(twin), mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0],
                       theirs.ppOut[0], n);
    return true;
}

OV_REGISTER_FX(Fx63SpringZede2);
