/*
 * Sends one input to two paths by routing, by a high-pass and low-pass pair, or by a crossfade
 * that follows the level. process copies each piece of input to scratch, then processRouted runs
 * the kernel or the bypass on those copies. The kernel picks its branch from the mode, using
 * values that onParameter derived from the knobs and computeCoefs from the sample rate. Filter
 * memories, envelope and crossfade carry over from piece to piece until reset.
 */
#include "dsp/effects/routing/fxSplitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
const wchar_t* const kModeText[] = {L"Signal", L"Freq", L"Level"};
const wchar_t* const kRouteText[] = {L"LeftOut", L"LeftRightOut", L"RightOut"};

// The limits lie halfway between 0, 0.001 and 0.002, which decode to 0, 1 and 2. Anything larger
// also gives 2.
int decodeThird(float v) { return v < 0.0005f ? 0 : (v < 0.0015f ? 1 : 2); }
// Linear in dB: 0 gives -60 dB, 0.5 gives -30 dB and 1 gives 0 dB.
float thresholdDb(float x) { return 60.f * x - 60.f; }

std::wstring crossoverText(float v) {
    const float f = fxSplitter::crossoverFor(v);
    return f >= 1000.f ? wstringWithFormat(L"%.2fKHz", double(f / 1000.f)) : wstringWithFormat(L"%.0fHz", double(f));
}
std::wstring thresholdText(float v) { return wstringWithFormat(L"%.1fdB", double(thresholdDb(v))); }

const DSPLib::ParamSpec kParams[] = {
    {.name = L"0", .def = 0.f, .values = DSPLib::kItems3, .labels = kModeText},
    // The route's default (0.5 in the older form) always acted as its last item, the second path.
    {.name = L"1", .def = 0.002f, .values = DSPLib::kItems3, .labels = kRouteText},
    {.name = L"2", .def = 0.f, .unit = L"Hz", .text = crossoverText},
    {.name = L"3", .def = 0.f, .unit = L"dB", .text = thresholdText},
};
} // namespace

fxSplitter::fxSplitter() : RoutingFxBase(kParams) {
    // Sized for the largest piece that process cuts, so the copies there always fit.
    for (auto& b : m_scratch)
        b.resizeTo(DSPLib::kMaxBlockSize);
    computeCoefs();
    applyDefaults();
}

float fxSplitter::crossoverFor(float x) {
    const double xd = x;
    // Knob 0 gives 100 Hz, 0.5 about 279 Hz and 1 about 1951 Hz, so most of the travel covers the
    // low end.
    const double p = 0.104723672082216 * xd + 0.015714188195984 * xd * xd - 0.250596548961738 * xd * xd * xd +
                     1.10445688471751 * xd * xd * xd * xd;
    return float(p) * 1900.f + 100.f;
}

void fxSplitter::computeCoefs() {
    const float fs = dspRate();
    // One-pole coefficients for time constants in seconds, so the follower keeps its speed at any
    // rate. At 48000 Hz the attack of 0.02 s gives about 0.00104 and the release of 0.2 s about
    // 0.000104.
    m_fReleaseCoef = float(1.0 - std::exp(-1.0 / double(m_fReleaseTime * fs)));
    m_fAttackCoef = float(1.0 - std::exp(-1.0 / double(m_fAttackTime * fs)));
    // A linear step: at 48000 Hz a full sweep between the paths takes 24000 samples.
    m_fCrossfadeStep = 1.f / (m_fCrossfadeTime * fs);
}

void fxSplitter::designCrossover() {
    for (int c = 0; c < 2; ++c) {
        m_hp[c].setHP(0.f, m_fCrossoverHz, 4.f);
        m_lp[c].setLP(0.f, m_fCrossoverHz, 4.f);
    }
}

void fxSplitter::onParameter(int index, float value) {
    switch (index) {
    case 0: m_iMode = decodeThird(value); break;
    case 1: m_iRoute = decodeThird(value); break;
    case 2:
        m_fCrossoverHz = crossoverFor(value);
        designCrossover();
        break;
    case 3:
        m_fThresholdDb = thresholdDb(value);
        // Kept as a linear gain because the kernel compares it with the envelope on every sample.
        m_fThreshold = KnobLaw::dbToGain(m_fThresholdDb);
        break;
    }
}

void fxSplitter::reset() {
    for (int c = 0; c < 2; ++c) {
        m_hp[c].clearBuffer();
        m_lp[c].clearBuffer();
    }
    // The dynamic split's follower and crossfade start where a new splitter's do.
    m_fCrossfade = 0.5f;
    // At the default threshold of -60 dB this start counts as loud: on silence the crossfade
    // reaches the first path after 0.25 s, and the envelope needs about 1.24 s to fall below the
    // threshold.
    m_fEnvelope = 0.5f;
    m_fLastLevel = 0.f;
}

// The stored values are applied again by the base afterwards (the crossover design).
void fxSplitter::onSampleRateChanged() { computeCoefs(); }

void fxSplitter::kernel(float** in, float** out, int C, int n) {
    const size_t bytes = sizeof(float) * size_t(n);
    switch (m_iMode) {
    case 0:
        for (int c = 0; c < C; ++c) {
            float* first = out[c];
            float* second = out[c + 2];
            // Route 0 feeds the first path, 2 the second and 1 both, each at full level.
            if (m_iRoute == 2)
                std::memset(first, 0, bytes);
            else
                std::memcpy(first, in[c], bytes);
            if (m_iRoute == 0)
                std::memset(second, 0, bytes);
            else
                std::memcpy(second, in[c], bytes);
        }
        break;
    case 1:
        for (int c = 0; c < C; ++c) {
            m_hp[c].process(in[c], out[c], n);
            m_lp[c].process(in[c], out[c + 2], n);
        }
        break;
    default: {
        const float* l = in[0];
        const float* r = C >= 2 ? in[1] : nullptr;
        for (int i = 0; i < n; ++i) {
            // One value drives the follower for both channels, so they share a crossfade and keep
            // their balance.
            const float x = r ? std::max(l[i], r[i]) : l[i];
            m_fLastLevel = x;
            // The release acts on every sample, before any attack. A steady input of 1 therefore
            // settles the envelope near 0.91, not 1.
            m_fEnvelope -= m_fReleaseCoef * m_fEnvelope;
            if (x > m_fEnvelope)
                m_fEnvelope += (x - m_fEnvelope) * m_fAttackCoef;
            // Above the threshold the crossfade falls toward 0, the first path; at or below it, it
            // rises toward 1. The clamps stop a last step from overshooting.
            if (m_fEnvelope > m_fThreshold) {
                if (m_fCrossfade > 0.f)
                    m_fCrossfade = std::max(m_fCrossfade - m_fCrossfadeStep, 0.f);
            } else if (m_fCrossfade < 1.f) {
                m_fCrossfade = std::min(m_fCrossfade + m_fCrossfadeStep, 1.f);
            }
            // The two gains add up to 1, so the paths together give back the input.
            const float g1 = 1.f - m_fCrossfade;
            out[0][i] = g1 * l[i];
            out[2][i] = m_fCrossfade * l[i];
            if (r) {
                out[1][i] = g1 * r[i];
                out[3][i] = m_fCrossfade * r[i];
            }
        }
        break;
    }
    }
}

void fxSplitter::process(const ProcessParam& p) {
    const int C = std::min(p.iChannels, 2);
    if (C < 1 || p.iSamples <= 0 || !p.ppIn || !p.ppOut)
        return;
    // Buffers written: [0], [2] for one channel, all four for two.
    const int written[4] = {0, C == 2 ? 1 : 2, 2, 3};
    const int nOut = 2 * C;

    for (int done = 0; done < p.iSamples;) {
        const int n = std::min(p.iSamples - done, DSPLib::kMaxBlockSize);
        const size_t bytes = sizeof(float) * size_t(n);
        float* ins[2] = {m_scratch[0].data, m_scratch[1].data};
        // Copied before any output of this piece is written, since an output may be the input
        // buffer.
        for (int c = 0; c < C; ++c)
            std::memcpy(ins[c], p.ppIn[c] + done, bytes);
        float* o[4] = {};
        float* faded[4] = {};
        // Two views of the same outputs: o keeps the path positions the kernel indexes, faded is
        // packed for the fade. For one channel o[0] and o[2] are set, and faded holds them at 0
        // and 1.
        for (int k = 0; k < nOut; ++k) {
            o[written[k]] = p.ppOut[written[k]] + done;
            faded[k] = o[written[k]];
        }
        processRouted(
            ins, C, faded, nOut, n, [&] { kernel(ins, o, C, n); },
            [&] {
                // Bypassed: the input goes to the first path, the second path is silent.
                for (int c = 0; c < C; ++c) {
                    std::memcpy(o[c], ins[c], bytes);
                    std::memset(o[c + 2], 0, bytes);
                }
            });
        done += n;
    }
}

OV_REGISTER_FX(fxSplitter);
