/*
 * Switches an effect on or off without a click: the signal fades to silence, the bypass flag flips
 * and reset runs there, then the signal fades back in. powerOn arms the switch, and later calls to
 * fadeOutThenIn carry it across blocks through m_iFadeIndex and the flags. The fades read one
 * linear ramp, which is rebuilt whenever the sample rate changes.
 */
#include "dsp/framework/FxCommon.h"

#include "dsp/framework/TextFormat.h"

#include <cmath>

FxCommon::FxCommon() { rebuildRamp(); }

void FxCommon::rebuildRamp() {
    // The product is formed in double precision and rounded to float before the floor.
    m_fFadeLength = std::floor(float(double(m_fSampleRate) * 0.003));
    // 48000 Hz gives 144 steps, from 0 to 143/144. An index equal to the length lies past the
    // table and means that no fade is left to run.
    const int L = int(m_fFadeLength);
    m_iFadeIndex = L;
    m_ramp.resizeTo(L);
    for (int i = 0; i < L; ++i) m_ramp.data[i] = float(i) / float(L);
}

std::wstring FxCommon::getParameterText(int index) {
    return wstringWithFormat(L"%1.1f", 10.0 * double(getParameter(index)));
}

std::wstring FxCommon::getParameterText(int, float value) {
    return wstringWithFormat(L"%1.1f", 10.0 * double(value));
}

ParameterTypeAndValueList FxCommon::getParameterTypeAndValueList(int) {
    return ParameterTypeAndValueList{0, {0.f, 1.f}};
}

std::wstring FxCommon::getParameterName(int index) { return wstringWithFormat(L"%d", index); }

void FxCommon::fxOnSampleRateChanged() {
    // The rate in force for this call is the instance's new rate: the holder's (it scopes every
    // call) or, for a caller driving the effect directly, the one it has just set.
    m_fSampleRate = LibCommon::sampleRate;
    rebuildRamp();
    onSampleRateChanged();
}

// Only records the wish; the bypassed flag keeps its old value until the fade-out has reached
// zero.
void FxCommon::powerOn(bool on) {
    m_bPowerRequested = on;
    m_flags.fadeInPhase = false;
    m_flags.switchPending = true;
    m_iFadeIndex = int(m_fFadeLength - 1.f);
}

void FxCommon::copyThrough(float** in, float** out, int samples, int channels) {
    if (samples <= 0) return;
    for (int c = 0; c < channels; ++c)
        if (in[c] != out[c]) std::memmove(out[c], in[c], sizeof(float) * size_t(samples));
}

void FxCommon::fadeInIfNeed(float** in, float** out, int n, int channels) {
    if (!m_flags.inputFadeIn || n <= 0) return;
    const int L = int(m_fFadeLength);
    for (int s = 0; s < n; ++s) {
        if (m_iInputFadeIndex >= L) {
            for (int c = 0; c < channels; ++c)
                if (in[c] != out[c]) std::memmove(out[c] + s, in[c] + s, sizeof(float) * size_t(n - s));
            m_flags.inputFadeIn = false;
            m_bResetPending = false;
            return;
        }
        const float g = m_ramp.data[m_iInputFadeIndex];
        for (int c = 0; c < channels; ++c) out[c][s] = in[c][s] * g;
        ++m_iInputFadeIndex;
    }
}

void FxCommon::fadeOutThenIn(float** in, float** out, int n, int channels) {
    const int L = int(m_fFadeLength);
    if (m_flags.switchPending) {
        if (n > 0) {
            // The switch point is fixed before the loop lowers the index. With 143 steps left, a
            // 100-sample block does not reach it, and the next block switches at its sample 43.
            const int s0 = m_iFadeIndex > 0 ? m_iFadeIndex : 0;
            for (int s = 0; s < n; ++s) {
                if (s == s0) {
                    m_flags.switchPending = false;
                    // The rest of this block stays silent; fading in begins with the next call.
                    for (int c = 0; c < channels; ++c)
                        std::memset(out[c] + s, 0, sizeof(float) * size_t(n - s));
                    m_flags.fadeInPhase = true;
                    m_flags.bypassed = !m_bPowerRequested;
                    m_bResetPending = true;
                    if (m_bPowerRequested) {
                        // An effect being switched on also gets an input ramp from zero, which
                        // fadeInIfNeed applies.
                        m_flags.inputFadeIn = true;
                        m_iInputFadeIndex = 0;
                    }
                    break;
                }
                --m_iFadeIndex;
                const float g = m_ramp.data[m_iFadeIndex];
                for (int c = 0; c < channels; ++c) out[c][s] = in[c][s] * g;
            }
        }
    } else if (n > 0) {
        for (int s = 0; s < n; ++s) {
            if (m_iFadeIndex >= L) {
                for (int c = 0; c < channels; ++c)
                    if (in[c] != out[c]) std::memmove(out[c] + s, in[c] + s, sizeof(float) * size_t(n - s));
                m_flags.fadeInPhase = false;
                m_bResetPending = false;
                break;
            }
            const float g = m_ramp.data[m_iFadeIndex];
            for (int c = 0; c < channels; ++c) out[c][s] = in[c][s] * g;
            ++m_iFadeIndex;
        }
    }
    // Runs after the loop, when the output has just reached zero, so clearing the effect's state
    // is not heard as a jump.
    if (m_bResetPending) {
        reset();
        m_bResetPending = false;
    }
}
