#include "dsp/effects/reverb/FxSpringReverbHD.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

const int FxSpringReverbHD::kChirpEchoSamples[20] = {970,  992,  1014, 1036, 1058, 1080, 1103, 1125, 1147, 1169,
                                                     1191, 1213, 1235, 1257, 1279, 1301, 1323, 1345, 1367, 1389};

namespace {
const wchar_t* springText(int count) {
    if (count == 0) return L"1 Spring";
    if (count == 1) return L"2 Springs";
    return L"Error";
}
} // namespace

FxSpringReverbHD::FxSpringReverbHD() : SpringCompCore(true, 2.825f, 0.f) {
    m_inGainTarget = 1.f;
    m_curDelay = 970.2f;
    const float defaults[kNumParams] = {0.5f, 0.4f, 0.f, 0.4f, 0.5f, 0.5f, 0.f};
    for (int i : {6, 0, 1, 2, 3, 4, 5}) setParameter(i, defaults[i]);
    m_meterCount = 0;
    m_peak = 0.00001f;
    m_level = 0.f;
    onSampleRateChanged();
}

void FxSpringReverbHD::setParameter(int index, float value) {
    if (index < 0 || index >= kNumParams) return;
    if (!reverb::acceptKnob(m_knobs[index], value)) return;
    apply(index);
}

float FxSpringReverbHD::getParameter(int index) { return (index >= 0 && index < kNumParams) ? m_knobs[index] : 0.f; }

void FxSpringReverbHD::apply(int index) {
    const float v = m_knobs[index];
    switch (index) {
    case 0:
        if (v <= 0.5f) {
            m_wetTarget = 2.f * v;
            m_dryTarget = 1.f;
        } else {
            m_wetTarget = 1.f;
            m_dryTarget = float(1.0 - 2.0 * (double(v) - 0.5));
        }
        break;
    case 1: {
        const int row = std::clamp(reverb::roundHalfAway((1.0 - double(v)) * 19.0), 0, 19);
        m_targetDelay = float(kChirpEchoSamples[row]);
        apply(3);
        break;
    }
    case 2: {
        const int step = reverb::roundHalfAway(6.0 * double(v));
        if (step != m_crashStep) {
            m_crashStep = step;
            const double u1 = double(std::rand()) / 2147483648.0;
            const double u2 = double(std::rand()) / 2147483648.0;
            const double u3 = double(std::rand()) / 2147483648.0;
            fireCrash(u1, u2, u3);
        }
        break;
    }
    case 3:
        m_inGainTarget = 0.5f;
        m_tank.setroomsize(0.8f + 0.15f * v);
        m_tank.setdampf0(8000.f + 4000.f * v);
        m_feedback = float(0.6 + 0.38 * double(v));
        break;
    case 4:
        m_lowGain = 12.f * v - 6.f;
        designTone(m_lowTone, m_lowGain, 120.f, 0.7f);
        break;
    case 5:
        m_highGain = 12.f * v - 6.f;
        designTone(m_highTone, m_highGain, 2500.f, 0.6f);
        break;
    case 6:
        m_springs = reverb::roundHalfAway(10.0 * double(v));
        if (m_springs == 0) {
            m_chirpLevel = 6.f;
            m_tailLevel = 2.f;
        } else if (m_springs == 1) {
            m_chirpLevel = 4.f;
            m_tailLevel = 3.f;
        }
        break;
    default: break;
    }
}

void FxSpringReverbHD::reapplyParameters() {
    for (int i : {0, 1, 3, 4, 5, 6}) apply(i);
}

void FxSpringReverbHD::onSampleRateChanged() { springRateChange(); }

void FxSpringReverbHD::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail.
    clearSignal();
    m_meterCount = 0;
    m_peak = 0.00001f;
}

std::wstring FxSpringReverbHD::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L" ";
    const float v = m_knobs[index];
    switch (index) {
    case 0: return wstringWithFormat(L"Dry %1.0f%%  Wet %1.0f%%", 100.0 - 100.0 * double(v), 100.0 * double(v));
    case 4: return wstringWithFormat(L"%1.1f dB", double(m_lowGain));
    case 5: return wstringWithFormat(L"%1.1f dB", double(m_highGain));
    case 6: return springText(m_springs);
    default: return FxCommon::getParameterText(index, v);
    }
}

std::wstring FxSpringReverbHD::getParameterText(int index, float value) {
    if (index == 6) return springText(std::isnan(value) ? -1 : reverb::roundHalfAway(10.0 * double(value)));
    return FxCommon::getParameterText(index, value);
}

ParameterTypeAndValueList FxSpringReverbHD::getParameterTypeAndValueList(int index) {
    if (index == 6) return ParameterTypeAndValueList{1, {0.f, 0.1f}};
    return FxCommon::getParameterTypeAndValueList(index);
}

bool FxSpringReverbHD::getRealtimeData(int id, void* dst, int) {
    if (id != 0 || !dst) return false;
    const float v = std::clamp(m_level, -20.f, 3.f);
    std::memcpy(dst, &v, sizeof v);
    return true;
}

void FxSpringReverbHD::process(float** in, float** out, int frames) {
    if (frames <= 0) return;
    float* i0[1] = {in[0]};
    float* o0[1] = {out[0]};
    processWithFade(i0, o0, frames, 1, [&] { wrapperProcess(in[0], out[0], frames); });
    const double window = double(LibCommon::sampleRate) * 0.05;
    for (int i = 0; i < frames; ++i) {
        if (double(m_meterCount) < window) {
            m_peak = std::max(m_peak, std::fabs(out[0][i]));
            ++m_meterCount;
        } else {
            m_level = float(double(m_level) + (20.0 * std::log10(std::max(double(m_peak), 0.00001)) - double(m_level)) * 0.4);
            m_meterCount = 0;
            m_peak = 0.00001f;
        }
    }
}

OV_REGISTER_FX(FxSpringReverbHD);
