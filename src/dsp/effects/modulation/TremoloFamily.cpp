/*
 * Scales the input by a slow squared wave whose phase comes from a sample counter. The apply
 * methods turn knobs into targets, and the sample loops glide rate and depth towards them while
 * advancing the counter. The tempo-synced classes choose between a note length and a free rate
 * curve, while the stereo effect has its own loop with a cosine-to-triangle shape and one
 * modulation for both channels. The counter also runs on during bypass, before the fade wrapper is
 * entered.
 */
#include "dsp/effects/modulation/TremoloFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Advances a wave counter; it restarts when the next position reaches one rate period.
inline void advance(int& n, float rate, float fs) {
    // At fs 48000 and rate 5 the count runs from 0 to 9599 and then restarts. Testing the next
    // position keeps the count inside one period.
    n = float(n + 1) * modfx::clampRate(rate, fs) >= fs ? 0 : n + 1;
}
// The wave keeps running while bypassed, so its phase does not hang on the block at which a
// power switch falls (that block boundary moves with the host's block size).
inline void runWhileBypassed(bool bypassed, int& n, float rate, int frames) {
    // While the effect is on, the sample loop advances the counter itself; running it here too
    // would double the speed.
    if (!bypassed) return;
    const float fs = LibCommon::sampleRate;
    for (int i = 0; i < frames; ++i) advance(n, rate, fs);
}

const DSPLib::ParamSpec kTremoloParams[] = {DSPLib::knob(L"0", 0.4f), DSPLib::knob(L"1", 0.6f),
                                            DSPLib::knob(L"2", 0.6f)};
// Sync is on above half way, as its knob always was; first application: rate, depth, sync.
int syncItem(float v) { return v > 0.5f ? 1 : 0; }
// Strictly above half, like syncItem, so 0.5 still reads OFF.
std::wstring syncText(float v) { return v > 0.5f ? L"ON" : L"OFF"; }
const wchar_t* const kSyncText[] = {L"OFF", L"ON"};
// The number after each default is its place in the first application: rate (knob 1) first, depth
// (knob 0) second. Sync comes last and derives the rate again.
const DSPLib::ParamSpec kTremulatorParams[] = {DSPLib::knob(L"0", 0.6f, 1), DSPLib::knob(L"1", 0.4f, 0),
                                               DSPLib::knob(L"2", 0.f, 2, syncText)};
const DSPLib::ParamSpec kDemeterParams[] = {DSPLib::knob(L"0", 0.6f, 1), DSPLib::knob(L"1", 0.4f, 0),
                                            DSPLib::choice(L"2", 0.f, DSPLib::kOffOn, kSyncText, 2, nullptr, syncItem)};
const DSPLib::ParamSpec kStereoParams[] = {DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.f), DSPLib::knob(L"2", 0.4f),
                                           DSPLib::knob(L"3", 0.6f)};
} // namespace

// ---- squared-cosine kernel ----

void SquaredCosTremoloBase::process(const ProcessParam& p) {
    runWhileBypassed(m_flags.bypassed, m_counter, m_rate, p.iSamples);
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            m_rate = modfx::glide(m_rate, m_rateTarget, 0.01);
            m_depth = modfx::glide(m_depth, m_depthTarget, 0.01);
            const float x = in[i] * m_outGain;
            const float c = std::cos(float(m_counter) * twoPi * modfx::clampRate(m_rate, fs) / fs);
            // Squaring keeps the wave between 0 and 1 and gives two peaks per counter period, so a
            // rate of 2.75 is heard as 5.5 pulses a second.
            const float m = c * c * m_depth;
            advance(m_counter, m_rate, fs);
            // With mix 0.6 and depth 0.6 the gain swings between 0.4 and 0.76. At depth 0 it rests
            // at 1 - m_mix, not at 1.
            out[i] = x * m_mix * m + (1.f - m_mix) * x;
        }
    });
}

// ---- FxTremolo ----

FxTremolo::FxTremolo() : SquaredCosTremoloBase(kTremoloParams) { applyDefaults(); }

void FxTremolo::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_rateTarget = float(1.25 + 3.75 * v); break;
    case 1: m_depthTarget = float(v); break;
    case 2: m_mix = float(v); break;
    default: break;
    }
}

// ---- tempo-synced tremolos ----

void SyncedTremoloBase::init() {
    // No knob in apply() sets the mix for these effects, so it is fixed here.
    m_mix = 0.6f;
    applyDefaults();
}

// init() is called from the derived constructor's body because the rate needs this class's
// freeRate, which virtual dispatch cannot reach while the base is still being constructed.
FxTremoloTremulator::FxTremoloTremulator() : SyncedTremoloBase(kTremulatorParams) { init(); }
FxDemeterTremulatorTremolo::FxDemeterTremulatorTremolo() : SyncedTremoloBase(kDemeterParams) { init(); }

void SyncedTremoloBase::apply(int index) {
    const float v = param(index);
    switch (index) {
    // Full knob gives depth 2, so the modulated part can rise above the input level.
    case 0: m_depthTarget = float(2.0 * double(v)); break;
    case 1:
        if (synced())
            m_rateTarget = 1.f / DelayBPM::getBPMTime(1.f - v, bpm());
        else
            m_rateTarget = freeRate(v);
        break;
    case 2:
        m_sync = v;
        // The rate knob means something else once sync flips, so its target is derived again from
        // the stored value.
        apply(1);
        break;
    default: break;
    }
}

std::wstring SyncedTremoloBase::paramText(int index, float v) const {
    // Takes the same 1 - v as the rate formula, so the shown note is the one in use.
    if (index == 1 && synced()) return DelayBPM::getBPMName(1.f - v);
    return ParamFx::paramText(index, v);
}

float FxTremoloTremulator::freeRate(float v) const {
    // The curve rises slowly at first: knob 0 gives 0.5, knob 0.5 about 2.13 and knob 1 about
    // 5.99.
    const float p = 0.31467932f * v * v + 0.37623838f * v + 0.16335705f * v * v * v + 0.1445363f * v * v * v * v;
    return float(double(p) * 5.5 + 0.5);
}

float FxDemeterTremulatorTremolo::freeRate(float v) const { return float(0.1 + 4.9 * double(v)); }

// ---- FxTremoloStereo ----

FxTremoloStereo::FxTremoloStereo() : ParamFx(kStereoParams) { applyDefaults(); }

void FxTremoloStereo::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_depthTarget = float(v); break;
    case 1: m_shape = float(v); break;
    case 2: m_rateTarget = float(0.1 + 4.9 * v); break;
    // Maps the knob to -15..+15 dB; 0.5 is unity gain and 0.6 is +3 dB.
    case 3: m_gainTarget = float(std::pow(10.0, (30.0 * v - 15.0) / 20.0)); break;
    default: break;
    }
}

void FxTremoloStereo::process(const ProcessParam& p) {
    runWhileBypassed(m_flags.bypassed, m_counter, m_rate, p.iSamples);
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const bool two = p.iChannels == 2;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        for (int i = 0; i < p.iSamples; ++i) {
            m_gain = modfx::glide(m_gain, m_gainTarget, 0.01);
            m_rate = modfx::glide(m_rate, m_rateTarget, 0.01);
            m_depth = modfx::glide(m_depth, m_depthTarget, 0.01);
            const float R = modfx::clampRate(m_rate, fs);
            const float cw = std::cos(float(m_counter) * twoPi * R / fs);
            // Half a period in samples; at fs 48000 and rate 2, h is 12000 and P 24000.
            const float h = fs / (2.f * R);
            int P = int(h + h);
            // Keeps the modulo below from dividing by zero.
            if (P < 1) P = 1;
            // Triangle from -1 at count 0 up to 1 at count h and back. With h = 12000, count 6000
            // gives 0.
            const float tw = (h - std::fabs(float(m_counter % P) - h)) * (2.f / h) - 1.f;
            // The triangle is subtracted because it starts at -1 where the cosine starts at 1;
            // this way both shapes peak together at every blend.
            const float w = (1.f - m_shape) * cw - m_shape * tw;
            m_mod = w * w * m_depth;
            // Advanced once per frame, outside the channel loop, so both channels get the same
            // modulation.
            advance(m_counter, m_rate, fs);
            for (int ch = 0; ch < (two ? 2 : 1); ++ch) {
                const float y = p.ppIn[ch][i] * m_gain;
                p.ppOut[ch][i] = y * m_mix * m_mod + (1.f - m_mix) * y;
            }
        }
    });
}

OV_REGISTER_FX(FxTremolo);
OV_REGISTER_FX(FxTremoloTremulator);
OV_REGISTER_FX(FxDemeterTremulatorTremolo);
OV_REGISTER_FX(FxTremoloStereo);
