/*
 * Turns 21 knobs into settings for two chorus groups and mixes their output with the dry signal.
 * apply() writes targets, delays and coefficients; the groups and the mix glide to their targets
 * while process() runs. In stereo each channel feeds its own group, and the wet pair passes
 * high-pass, low-pass, mid/side width and two pans before the mix. Mono uses the first group and
 * its filters, without width or pans. The link copies rate, depth and sync between the groups
 * through setParameter(), with m_linkGuard stopping the copy from coming back.
 */
#include "dsp/effects/modulation/FxStereoChorusRack.h"

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {
// Switches act from half way up.
int upperHalf(float v) { return v >= 0.5f ? 1 : 0; }
// Shapes sit a thousandth apart: 0.001 picks 1 and 0.002 picks 2, while everything from 0.0025 up
// to 1 picks 3.
int shapeItem(float v) { return v < 0.0005f ? 0 : (v < 0.0015f ? 1 : (v < 0.0025f ? 2 : 3)); }
int voiceItem(float v) { return v < 0.25f ? 0 : (v < 0.5f ? 1 : (v < 0.75f ? 2 : 3)); }
// Each value lies inside its own quarter of voiceItem(), so they map to items 0 to 3, or one to
// four voices. The default of 0.3 falls in the second quarter and gives two voices.
constexpr float kVoiceValues[] = {0.f, 0.33f, 0.66f, 1.f};
const wchar_t* const kShapeText[] = {L"Sin", L"Tri", L"SawUp", L"SawDown"};
const wchar_t* const kOnText[] = {L"OFF", L"ON"};

// Rows in index order; the order field gives the first application 0, 1, 2, 3, 4, 5, 6, 16, 7,
// 8, 9, 10, 11, 12, 13, 17, 14, 15, 20, 18, 19.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.3f, 0),
    DSPLib::knob(L"1", 0.5f, 1),
    DSPLib::choice(L"2", 0.f, DSPLib::kItems4, kShapeText, 2, nullptr, shapeItem),
    DSPLib::choice(L"3", 0.3f, kVoiceValues, {}, 3, nullptr, voiceItem),
    DSPLib::knob(L"4", 0.5f, 4),
    DSPLib::knob(L"5", 0.f, 5),
    DSPLib::knob(L"6", 1.f, 6),
    DSPLib::knob(L"7", 0.f, 8),
    DSPLib::knob(L"8", 0.5f, 9),
    DSPLib::choice(L"9", 0.f, DSPLib::kItems4, kShapeText, 10, nullptr, shapeItem),
    DSPLib::choice(L"10", 0.3f, kVoiceValues, {}, 11, nullptr, voiceItem),
    DSPLib::knob(L"11", 0.5f, 12),
    DSPLib::knob(L"12", 0.f, 13),
    DSPLib::knob(L"13", 1.f, 14),
    DSPLib::knob(L"14", 0.2f, 16),
    DSPLib::knob(L"15", 1.f, 17),
    DSPLib::knob(L"16", 0.f, 7),
    DSPLib::knob(L"17", 1.f, 15),
    DSPLib::choice(L"18", 0.f, DSPLib::kOffOn, kOnText, 19, nullptr, upperHalf),
    DSPLib::choice(L"19", 0.f, DSPLib::kOffOn, kOnText, 20, nullptr, upperHalf),
    DSPLib::choice(L"20", 0.f, DSPLib::kOffOn, kOnText, 18, nullptr, upperHalf),
};
static_assert(sizeof(kParams) / sizeof(kParams[0]) == FxStereoChorusRack::kNumParams);

// Linear from 20 to 500 Hz; 0.25 gives 140 Hz. apply() and paramText() both use these laws, so the
// text shows the frequency the filter gets.
float highPassHz(float k) { return 20.f + 480.f * k; }
float lowPassHz(float k) { return 1000.f + 17000.f * k; }
} // namespace

// A taper output of 0 gives 0.08 Hz and an output of 1 gives 10 Hz.
float FxStereoChorusRack::freeRate(float k) { return float(double(modfx::taperP(k)) * 9.92 + 0.08); }

FxStereoChorusRack::FxStereoChorusRack() : ParamFx(kParams) {
    for (auto& g : m_group) {
        g.rate = 0.08f;
        g.depth = 0.f;
    }
    FxStereoChorusRack::onSampleRateChanged();
    applyDefaults();
    // Set only after the defaults are in, so that no knob is mirrored while the others still wait
    // for their first value.
    m_linkGuard = true;
}

void FxStereoChorusRack::onSampleRateChanged() {
    // The stored knobs are applied again after this, so depths, delays and filters follow.
    for (auto& g : m_group) g.clear();
}

void FxStereoChorusRack::applyRate(int g) {
    const int knob = g == 0 ? 0 : 7;
    const int sync = g == 0 ? 18 : 19;
    const float k = param(knob);
    if (param(sync) >= 0.5f) {
        // The time is in seconds and becomes a rate in Hz: 0.5 s gives 2 Hz. A time of zero or
        // less falls back to 1 Hz, which keeps the division valid.
        const float t = DelayBPM::getBPMTime(k, const_cast<FxStereoChorusRack*>(this)->bpm());
        m_group[g].rateTarget = t > 0.f ? 1.f / t : 1.f;
    } else {
        m_group[g].rateTarget = freeRate(k);
    }
}

// Sets the linked twin of a knob without linking back.
void FxStereoChorusRack::mirror(int index, float value) {
    // With the guard down, the twin's own apply() sees no link. Otherwise knob 0 would set 7, 7
    // would set 0, and so on. The guard always ends up raised, so callers may come here only while
    // it is up.
    m_linkGuard = false;
    setParameter(index, value);
    m_linkGuard = true;
}

void FxStereoChorusRack::apply(int index) {
    const float k = param(index);
    const float sr = LibCommon::sampleRate;
    const int g = index >= 7 && index <= 13 ? 1 : 0;
    const bool linked = param(20) >= 0.5f && m_linkGuard;
    switch (index) {
    case 0:
    case 7:
        applyRate(g);
        if (linked) mirror(index == 0 ? 7 : 0, k);
        break;
    case 1:
    case 8:
        // Depth is in samples, 2 ms at full knob: k = 0.5 at 48000 Hz gives 48.
        m_group[g].depthTarget = sr * m_maxDepth * k;
        if (linked) mirror(index == 1 ? 8 : 1, k);
        break;
    case 2:
    case 9: m_group[g].lfoType = choice(index); break;
    case 3:
    case 10: m_group[g].voices = choice(index) + 1; break;
    case 4:
    case 11: {
        // The base runs from 1 to 20 ms and each voice adds its own offset. At k = 0.5 the base is
        // 10.5 ms and the voices sit at 12.5, 14.5, 19.5 and 29.5 ms. The smallest delay, 3 ms,
        // exceeds the largest depth, 2 ms, so the sweep stays behind the write position. All four
        // are set whatever the voice count, so raising it later needs no update here.
        m_baseDelay[g] = k * 19.f + 1.f;
        const double b = double(m_baseDelay[g]) * 0.001;
        const double off[4] = {0.002, 0.004, 0.009, 0.019};
        for (int v = 0; v < 4; ++v) m_group[g].delays[v] = float((b + off[v]) * double(sr));
        break;
    }
    case 5:
    case 12: m_hp[g].setHP(0.f, highPassHz(k), 2.f); break;
    case 6:
    case 13: m_lp[g].setLP(0.f, lowPassHz(k), 2.f); break;
    case 14:
        // Side rises and mid falls by the same number of decibels, up to 12. At k = 0.2 that is
        // 2.4 dB, or gains of about 1.318 and 0.759; at 0 both are 1.
        m_sideGain = float(std::pow(10.0, 12.0 * double(k) / 20.0));
        m_midGain = float(std::pow(10.0, -12.0 * double(k) / 20.0));
        break;
    case 15: m_mix = k; break;
    case 16: m_pan[0] = k; break;
    case 17: m_pan[1] = k; break;
    case 18:
    case 19:
        applyRate(index == 18 ? 0 : 1);
        if (linked) mirror(index == 18 ? 19 : 18, k);
        break;
    case 20:
        // Switching the link on copies the first group onto the second. The rate goes over before
        // the sync switch, whose apply() then works the rate out again in the right mode.
        // Switching it off leaves both groups as they are.
        if (k >= 0.5f && m_linkGuard) {
            mirror(7, param(0));
            mirror(8, param(1));
            mirror(19, param(18));
        }
        break;
    default: break;
    }
}

std::wstring FxStereoChorusRack::paramText(int index, float k) const {
    switch (index) {
    case 0:
    case 7:
        if (param(index == 0 ? 18 : 19) > 0.5f) return DelayBPM::getBPMName(k);
        return wstringWithFormat(L"%1.2fHz", double(freeRate(k)));
    case 2:
    case 9: return kShapeText[shapeItem(k)];
    case 3:
    case 10: return wstringWithFormat(L"%d", voiceItem(k) + 1);
    case 5:
    case 12: {
        const float f = highPassHz(k);
        return wstringWithFormat(f < 100.f ? L"%1.1fHz" : L"%1.0fHz", double(f));
    }
    case 6:
    case 13: {
        const float f = lowPassHz(k);
        return wstringWithFormat(f < 10000.f ? L"%1.1fKHz" : L"%1.0fKHz", double(f) / 1000.0);
    }
    case 14:
    case 15: return wstringWithFormat(L"%d", int(k * 100.f));
    case 16:
    case 17: {
        // Pan is shown as distance from the centre: 0.25 reads 25L and 1 reads 50R. Truncation
        // makes values within a hundredth of the centre, such as 0.495, read 0.
        const double d = double(k);
        if (int((d - 0.5) * 100.0) == 0 || d * -100.0 + 0.5 == 0.0) return L"0";
        if (d < 0.5) return wstringWithFormat(L"%dL", int((0.5 - d) * 100.0));
        return wstringWithFormat(L"%dR", int((d - 0.5) * 100.0));
    }
    case 18:
    case 19:
    case 20: return kOnText[k >= 0.5f ? 1 : 0];
    default: return wstringWithFormat(L"%1.1f", double(k) * 10.0);
    }
}

// Empty lines, LFOs from the start of their periods, glides and mix at their targets and quiet
// filters: a run after a reset repeats exactly.
void FxStereoChorusRack::reset() {
    for (auto& g : m_group) g.restart();
    for (auto* f : {&m_hp[0], &m_hp[1], &m_lp[0], &m_lp[1]}) f->clearState();
    m_mixCurrent = m_mix;
}

void FxStereoChorusRack::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        const float S = LibCommon::sampleRate;
        if (n < 1) return;
        if (p.iChannels < 1) {
            // No output to write: the left group still hears its (absent) input as silence.
            for (int i = 0; i < n; ++i) (void)m_group[0].tick(0.f, S, m_group[0].voices);
            return;
        }
        const int vl = m_group[0].voices, vr = m_group[1].voices;
        float* inL = p.ppIn[0];
        float* outL = p.ppOut[0];
        if (p.iChannels == 1) {
            for (int i = 0; i < n; ++i) {
                const float x = inL[i];
                const float wet = m_group[0].tick(x, S, vl);
                // Each sample covers 1 % of the remaining distance, so a full swing from 0 to 1
                // takes about 1375 samples to land.
                m_mixCurrent = modfx::glideSettle(m_mixCurrent, m_mix, 0.01);
                const float w = m_lp[0].tick(m_hp[0].tick(wet));
                outL[i] = (1.f - m_mixCurrent) * x + m_mixCurrent * w;
            }
            return;
        }
        float* inR = p.ppIn[1];
        float* outR = p.ppOut[1];
        // The groups over a chunk first (their block form gives tick()'s samples), then the
        // filters and the mix; a settled mix (its step leaves it in place) stays a constant.
        for (int p0 = 0; p0 < n; p0 += kChunk) {
            const int m = std::min(kChunk, n - p0);
            m_group[0].tickBlock(inL + p0, m_wet[0], m, S, vl);
            m_group[1].tickBlock(inR + p0, m_wet[1], m, S, vr);
            const bool mixMoves = modfx::glideSettle(m_mixCurrent, m_mix, 0.01) != m_mixCurrent;
            for (int k = 0; k < m; ++k) {
                const int i = p0 + k;
                const float xl = inL[i], xr = inR[i];
                const float wetL = m_wet[0][k];
                const float wetR = m_wet[1][k];
                if (mixMoves) m_mixCurrent = modfx::glideSettle(m_mixCurrent, m_mix, 0.01);
                const float wl = m_lp[0].tick(m_hp[0].tick(wetL));
                const float wr = m_lp[1].tick(m_hp[1].tick(wetR));
                // With both gains at 1 the sum and difference give wl and wr back. At full width,
                // wl = 1 and wr = 0 become about 2.12 and -1.86.
                const float M = float(double(m_midGain) * (double(wl) + double(wr)) * 0.5);
                const float Sd = float(double(m_sideGain) * (double(wl) - double(wr)) * 0.5);
                const float l2 = M + Sd, r2 = M - Sd;
                const float mc = m_mixCurrent;
                // Each pan splits one wet side linearly between the outputs: 0 is fully left, 1
                // fully right, and 0.25 sends three quarters left. The default pans of 0 and 1
                // keep the sides apart.
                outL[i] = (1.f - mc) * xl + ((1.f - m_pan[0]) * l2 + (1.f - m_pan[1]) * r2) * mc;
                outR[i] = (1.f - mc) * xr + (m_pan[0] * l2 + m_pan[1] * r2) * mc;
            }
        }
    });
}

OV_REGISTER_FX(FxStereoChorusRack);
