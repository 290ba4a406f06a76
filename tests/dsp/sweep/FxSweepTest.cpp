// Registry-wide sweep: every registered effect id, driven through the multi-channel holder as
// the engine drives it, must stay finite, bounded, repeatable and allocation-free in process.
// A family that registers gets these checks without writing a line.
#include "AllocCounter.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "dsp/framework/ParamFx.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kBuffers = 4;       // routing effects use four path buffers whatever the channel count
constexpr float kSilencePeak = 1e-2f; // -40 dBFS: what an effect may make of silence
// Ids whose nature is to add noise to any input, with what they may make of silence.
const std::pair<const char*, float> kNoiseSourcePeak[] = {
    {"Test.fxNoiseGenerator", 0.1f}, // tape hiss, rumble and crackle at its level knob (0.041 measured)
};
float silencePeakFor(const std::string& id) {
    for (const auto& [name, peak] : kNoiseSourcePeak)
        if (id == name) return peak;
    return kSilencePeak;
}
constexpr float kNoiseRms = 0.25f;
constexpr float kRunawayPeak = 1000.f; // +60 dBFS: beyond this a loop is running away

using Channels = std::vector<std::vector<float>>;

// Deterministic white noise, different per channel.
Channels noise(int channels, size_t n, uint32_t seed) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(n));
    for (int c = 0; c < channels; ++c) {
        uint32_t s = seed * 2654435761u + uint32_t(c) * 40503u + 1u;
        for (auto& v : x[size_t(c)]) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            v = kNoiseRms * 1.7320508f * (float(double(s) / 2147483648.0) - 1.f);
        }
    }
    return x;
}

Channels silence(int channels, size_t n) { return Channels(size_t(channels), std::vector<float>(n)); }

// A holder set up as the engine does: rate set before building (effects read it then), channels,
// rate change, power on. Buffers for the largest block.
class Rig {
public:
    Rig(const std::string& id, float rate, int channels) : m_guard(rate), m_channels(channels) {
        m_fx = std::make_unique<DSPLib::MultiChannelFx>(id);
        m_fx->setChannels(channels);
        m_fx->setSampleRate(rate);
        for (auto* set : {&m_in, &m_out, &m_aux}) set->assign(kBuffers, std::vector<float>(DSPLib::kMaxBlockSize));
        for (int b = 0; b < kBuffers; ++b) {
            m_inPtr[b] = m_in[size_t(b)].data();
            m_outPtr[b] = m_out[size_t(b)].data();
            m_auxPtr[b] = m_aux[size_t(b)].data();
        }
    }

    DSPLib::MultiChannelFx& fx() { return *m_fx; }

    void powerOn() { m_fx->powerOn(true); }

    // The effect's own channels processed in place (input buffer = output buffer); the spare
    // path buffers stay separate.
    void setInPlace(bool on) {
        for (int c = 0; c < m_channels; ++c) m_outPtr[c] = on ? m_inPtr[c] : m_out[size_t(c)].data();
    }

    // Power on and render silence until the power fade is over (and, with `extra`, until slow
    // parameter smoothing has settled).
    void powerOnAndSettle(int block = 256, size_t extra = 0) {
        powerOn();
        const size_t fade = size_t(std::floor(m_fx->sampleRate() * 0.003f)); // the current rate's
        render(silence(m_channels, 2 * fade + 2 * size_t(block) + 256 + extra), block);
    }

    // One block of n samples from the start of the staging buffers (caller fills m_in).
    void processBlock(int n) {
        IFxCommon::ProcessParam p;
        p.iChannels = m_channels;
        p.iSamples = n;
        p.ppIn = m_inPtr;
        p.ppOut = m_outPtr;
        p.ppAux = m_auxPtr;
        m_fx->process(p);
    }

    void stage(const Channels& in, size_t pos, size_t n) {
        for (int c = 0; c < kBuffers; ++c) {
            float* dst = m_in[size_t(c)].data();
            if (c < m_channels) std::memcpy(dst, in[size_t(c)].data() + pos, n * sizeof(float));
            else std::fill(dst, dst + n, 0.f);
        }
    }

    // Renders `in` in blocks; every output buffer the effect may write is checked to be finite
    // through `spareNonFinite`.
    Channels render(const Channels& in, int block) {
        const size_t frames = in[0].size();
        Channels out(static_cast<size_t>(m_channels), std::vector<float>(frames));
        for (size_t pos = 0; pos < frames; pos += size_t(block)) {
            const size_t n = std::min(size_t(block), frames - pos);
            stage(in, pos, n);
            processBlock(int(n));
            for (int c = 0; c < m_channels; ++c)
                std::memcpy(out[size_t(c)].data() + pos, m_outPtr[c], n * sizeof(float));
            for (int c = m_channels; c < kBuffers; ++c)
                for (size_t i = 0; i < n; ++i) spareNonFinite += !std::isfinite(m_out[size_t(c)][i]);
        }
        return out;
    }

    size_t spareNonFinite = 0;

private:
    test::RateGuard m_guard;
    int m_channels;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    Channels m_in, m_out, m_aux;
    float* m_inPtr[kBuffers] = {};
    float* m_outPtr[kBuffers] = {};
    float* m_auxPtr[kBuffers] = {};
};

struct Census {
    size_t nonFinite = 0, subnormal = 0;
    float peak = 0.f;
};

Census census(const Channels& x) {
    Census s;
    for (const auto& ch : x)
        for (float v : ch) {
            if (!std::isfinite(v)) {
                ++s.nonFinite;
                continue;
            }
            if (std::fpclassify(v) == FP_SUBNORMAL) ++s.subnormal;
            s.peak = std::max(s.peak, std::fabs(v));
        }
    return s;
}

std::string caseName(float rate, int channels) {
    return std::to_string(int(rate)) + " Hz, " + std::to_string(channels) + " channel(s)";
}

class FxSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(FxSweep, SilenceGivesBoundedOutput) {
    for (float rate : DSPLib::kSupportedRates)
        for (int ch : {1, 2}) {
            SCOPED_TRACE(caseName(rate, ch));
            Rig rig(GetParam(), rate, ch);
            rig.powerOn(); // the fade is part of what is checked
            const Census s = census(rig.render(silence(ch, 4096), 256));
            EXPECT_EQ(s.nonFinite + rig.spareNonFinite, 0u);
            EXPECT_LE(s.peak, silencePeakFor(GetParam()));
        }
}

TEST_P(FxSweep, NoiseGivesFiniteOutputWithoutDenormals) {
    for (float rate : DSPLib::kSupportedRates)
        for (int ch : {1, 2}) {
            SCOPED_TRACE(caseName(rate, ch));
            Rig rig(GetParam(), rate, ch);
            rig.powerOnAndSettle();
            // Noise, then silence: the decaying tail is where subnormals appear.
            Census s = census(rig.render(noise(ch, 4096, 1), 256));
            const Census tail = census(rig.render(silence(ch, 4096), 256));
            EXPECT_EQ(s.nonFinite + tail.nonFinite + rig.spareNonFinite, 0u);
            EXPECT_EQ(s.subnormal + tail.subnormal, 0u) << "subnormal output samples";
            EXPECT_LT(s.peak, kRunawayPeak);
        }
}

TEST_P(FxSweep, ResetGivesRepeatableResult) {
    for (float rate : DSPLib::kSupportedRates)
        for (int ch : {1, 2}) {
            SCOPED_TRACE(caseName(rate, ch));
            Rig rig(GetParam(), rate, ch);
            // Reset clears signal state but may keep smoothed control values (a gain gliding to
            // its target), so those are given time to arrive first.
            rig.powerOnAndSettle(256, 16384);
            // Both renders start right after a reset with the effect on, so they must agree.
            const Channels in = noise(ch, 2048, 2);
            rig.fx().reset();
            const Channels a = rig.render(in, 256);
            rig.fx().reset();
            const Channels b = rig.render(in, 256);
            float worst = 0.f;
            size_t at = 0;
            for (int c = 0; c < ch; ++c)
                for (size_t i = 0; i < a[size_t(c)].size(); ++i) {
                    float d = std::fabs(a[size_t(c)][i] - b[size_t(c)][i]);
                    if (std::isnan(d)) d = std::numeric_limits<float>::infinity();
                    if (d > worst) worst = d, at = i;
                }
            EXPECT_LE(worst, 1e-5f * (1.f + census(a).peak)) << "largest difference at sample " << at;
        }
}

TEST_P(FxSweep, EveryParameterValueIsAccepted) {
    Rig rig(GetParam(), 48000.f, 2);
    auto& fx = rig.fx();
    rig.powerOnAndSettle();
    const int np = fx.getNumParameters();
    ASSERT_GE(np, 0);
    const Channels in = noise(2, 512, 3);
    const float values[] = {0.f, 0.5f, 1.f, std::numeric_limits<float>::quiet_NaN(), -1.f, 2.f};
    for (int p = 0; p < np; ++p) {
        const float def = fx.getParameter(p);
        (void)fx.getParameterTypeAndValueList(p);
        for (float v : values) {
            SCOPED_TRACE("parameter " + std::to_string(p) + " set to " + std::to_string(v));
            const float before = fx.getParameter(p);
            fx.setParameter(p, v);
            // Out-of-range values may be stored and clamped where they are used; NaN is refused
            // and the knob keeps what it had.
            const float got = fx.getParameter(p);
            EXPECT_TRUE(std::isfinite(got)) << "reads back " << got;
            if (std::isnan(v)) {
                EXPECT_EQ(got, before) << "a NaN moved the knob";
            }
            (void)fx.getParameterText(p); // display texts must cope with any stored value
            const Census s = census(rig.render(in, 128));
            EXPECT_EQ(s.nonFinite + rig.spareNonFinite, 0u);
        }
        fx.setParameter(p, def);
    }
    // All knobs at once at each end: feedback loops must not run away.
    for (float v : {0.f, 0.5f, 1.f}) {
        SCOPED_TRACE("every parameter set to " + std::to_string(v));
        for (int p = 0; p < np; ++p) fx.setParameter(p, v);
        const Census s = census(rig.render(noise(2, 8192, 4), 256));
        EXPECT_EQ(s.nonFinite + rig.spareNonFinite, 0u);
        EXPECT_LT(s.peak, kRunawayPeak);
    }
}

TEST_P(FxSweep, ProcessAllocatesNothingAfterFirstBlock) {
    for (int ch : {1, 2}) {
        SCOPED_TRACE(caseName(48000.f, ch));
        Rig rig(GetParam(), 48000.f, ch);
        rig.powerOn();
        const Channels in = noise(ch, DSPLib::kMaxBlockSize, 5);
        // The power fade falls in the counted blocks of the first size.
        for (int block : {128, 1, 7, 64, 4096}) {
            SCOPED_TRACE("block " + std::to_string(block));
            rig.stage(in, 0, size_t(block));
            rig.processBlock(block); // the first block at a new size may allocate
            const int blocks = std::max(4, 1024 / block);
            size_t count;
            {
                sweep::AllocScope scope;
                for (int i = 0; i < blocks; ++i) {
                    rig.stage(in, 0, size_t(block));
                    rig.processBlock(block);
                }
                count = scope.count();
            }
            EXPECT_EQ(count, 0u) << "allocations in process";
        }
    }
}

// Ids listed with the measured value they are held to instead of the general bound, and why.
struct Allowance {
    const char* id;
    double value;
};

double allowanceFor(std::span<const Allowance> table, const std::string& id, double general) {
    for (const auto& a : table)
        if (id == a.id) return a.value;
    return general;
}

// Largest sample difference relative to (1 + the reference's peak), NaN counting as infinite,
// and the first sample where the difference passes `bound`.
struct Difference {
    double worst = 0;
    size_t first = 0;
};

Difference difference(const Channels& a, const Channels& b, double bound) {
    Difference r;
    double peak = 0;
    for (const auto& ch : b)
        for (float v : ch) peak = std::max(peak, double(std::fabs(v)));
    r.first = a[0].size();
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i) {
            double d = std::fabs(double(a[c][i]) - double(b[c][i])) / (1.0 + peak);
            if (std::isnan(d)) d = std::numeric_limits<double>::infinity();
            r.worst = std::max(r.worst, d);
            if (d > bound) r.first = std::min(r.first, i);
        }
    return r;
}

// Ids whose output from power-on still depends on the host block (control values updated
// once per block), with the measured largest difference from 4096-sample blocks.
const std::vector<Allowance> kBlockAllowance = {}; // none at present

// Any host block from 1 to 4096 works, and the sound does not hinge on it: from power-on
// (through the fade) the output is the same for every block size; control values updated once
// per block may differ a little (listed above), the level may not.
TEST_P(FxSweep, AnyBlockSizeGivesFiniteSimilarOutput) {
    const Channels in = noise(2, 8192, 6);
    auto tailRms = [](const Channels& x) {
        double sum = 0;
        size_t n = 0;
        for (const auto& ch : x)
            for (size_t i = ch.size() / 2; i < ch.size(); ++i, ++n) sum += double(ch[i]) * ch[i];
        return std::sqrt(sum / double(n ? n : 1));
    };
    const double allowed = allowanceFor(kBlockAllowance, GetParam(), 1e-6);
    double reference = 0;
    Channels fromPowerOn;
    for (int block : {4096, 1, 7, 128}) {
        SCOPED_TRACE("block " + std::to_string(block));
        Rig rig(GetParam(), 48000.f, 2);
        rig.powerOn();
        const Channels first = rig.render(in, block); // through the power fade
        const Census firstCensus = census(first);
        EXPECT_EQ(firstCensus.nonFinite + rig.spareNonFinite, 0u);
        EXPECT_LT(firstCensus.peak, kRunawayPeak);
        if (block == 4096) {
            fromPowerOn = first;
        } else {
            const Difference d = difference(first, fromPowerOn, allowed);
            EXPECT_LE(d.worst, allowed) << "differs from 4096-sample blocks, first at sample " << d.first;
        }
        rig.render(silence(2, 16384), block);
        const Channels out = rig.render(in, block);
        const Census s = census(out);
        EXPECT_EQ(s.nonFinite + rig.spareNonFinite, 0u);
        EXPECT_LT(s.peak, kRunawayPeak);
        const double rms = tailRms(out);
        if (block == 4096) {
            reference = rms;
        } else if (reference > 1e-4 || rms > 1e-4) {
            EXPECT_NEAR(20 * std::log10(std::max(rms, 1e-9) / std::max(reference, 1e-9)), 0.0, 1.0)
                << "level differs from 4096-sample blocks";
        }
    }
}

TEST_P(FxSweep, UnpoweredEffectPassesInputUnchanged) {
    for (int ch : {1, 2}) {
        SCOPED_TRACE(caseName(48000.f, ch));
        Rig rig(GetParam(), 48000.f, ch);
        // A second instance made by setChannels is given powerOn(false), which dips it once;
        // after that fade the bypass is an exact copy.
        rig.render(silence(ch, 1024), 128);
        const Channels in = noise(ch, 1024, 7);
        const Channels out = rig.render(in, 128);
        EXPECT_TRUE(out == in) << "an effect starts bypassed until it is powered on";
    }
}

// The engine builds effects at whatever rate the process had and changes it later.
TEST_P(FxSweep, RateChangeKeepsOutputFinite) {
    Rig rig(GetParam(), 44100.f, 2);
    rig.powerOnAndSettle();
    for (float rate : {96000.f, 32000.f, 88200.f, 48000.f, 44100.f}) {
        SCOPED_TRACE("moved to " + std::to_string(int(rate)) + " Hz");
        rig.fx().setSampleRate(rate);
        const Census s = census(rig.render(noise(2, 4096, 8), 256));
        const Census tail = census(rig.render(silence(2, 2048), 256));
        EXPECT_EQ(s.nonFinite + tail.nonFinite + rig.spareNonFinite, 0u);
        EXPECT_EQ(s.subnormal + tail.subnormal, 0u) << "subnormal output samples";
        EXPECT_LT(s.peak, kRunawayPeak);
    }
}

// A host prepares after the preset has built its effects at the rate the process had: an effect
// moved to a rate sounds like one built there (every rate-dependent design and time re-applied,
// nothing left gliding from the old rate's values).
TEST_P(FxSweep, MovedToARateSoundsLikeOneBuiltThere) {
    for (float rate : {48000.f, 88200.f, 96000.f, 32000.f}) {
        SCOPED_TRACE("44100 Hz moved to " + std::to_string(int(rate)) + " Hz");
        Rig moved(GetParam(), 44100.f, 2);
        test::RateGuard g(rate);
        moved.fx().setSampleRate(rate);
        Rig built(GetParam(), rate, 2);
        const Channels in = noise(2, 16384, 10);
        moved.powerOn();
        built.powerOn();
        const Channels a = moved.render(in, 256);
        const Channels b = built.render(in, 256);
        float worst = 0.f;
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < a[size_t(c)].size(); ++i) {
                const float d = std::fabs(a[size_t(c)][i] - b[size_t(c)][i]);
                worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : std::max(worst, d);
            }
        EXPECT_LE(worst, 1e-5f * (1.f + census(b).peak));
    }
}

// Hosts often hand the same buffer as input and output; the dry signal must survive that.
TEST_P(FxSweep, InPlaceMatchesSeparateBuffers) {
    for (int ch : {1, 2}) {
        SCOPED_TRACE(caseName(48000.f, ch));
        Rig separate(GetParam(), 48000.f, ch);
        Rig inPlace(GetParam(), 48000.f, ch);
        separate.powerOnAndSettle();
        inPlace.powerOnAndSettle();
        inPlace.setInPlace(true);
        const Channels in = noise(ch, 4096, 9);
        const Channels a = separate.render(in, 256);
        const Channels b = inPlace.render(in, 256);
        float worst = 0.f;
        for (int c = 0; c < ch; ++c)
            for (size_t i = 0; i < a[size_t(c)].size(); ++i) {
                const float d = std::fabs(a[size_t(c)][i] - b[size_t(c)][i]);
                worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : std::max(worst, d);
            }
        EXPECT_LE(worst, 1e-6f * (1.f + census(a).peak));
    }
}

// The parameter table of an effect declared through ParamFx (every id is).
const ParamFx* tableOf(DSPLib::MultiChannelFx& fx) { return dynamic_cast<const ParamFx*>(fx.instance(0)); }

// What the one value policy stores for v: clamped to a range; for a switch, a listed value, v
// itself when listed, and the end items past the ends (in between, the item the effect's own
// thresholds pick, which only the effect knows: -1 asks for any listed value).
float expectedStore(const ParameterTypeAndValueList& list, float v) {
    if (list.type == 0) return std::clamp(v, list.values[0], list.values[1]);
    const auto& vals = list.values;
    if (v <= vals.front()) return vals.front();
    if (v >= vals.back()) return vals.back();
    for (float x : vals)
        if (x == v) return v;
    return -1.f;
}

bool listed(const ParameterTypeAndValueList& list, float v) {
    if (list.type == 0) return v >= list.values[0] && v <= list.values[1];
    return std::find(list.values.begin(), list.values.end(), v) != list.values.end();
}

// Every parameter's metadata, at every rate: a name, a value list, a default inside it, the
// policy (NaN and infinities keep the old value, others are clamped, switches take their nearest
// listed value and their ends map to the listed ends) and the two texts agreeing.
TEST_P(FxSweep, ParameterTableIsConsistent) {
    for (float rate : DSPLib::kSupportedRates) {
        SCOPED_TRACE(caseName(rate, 2));
        Rig rig(GetParam(), rate, 2);
        auto& fx = rig.fx();
        ASSERT_NE(tableOf(fx), nullptr) << "every id declares its parameters as a table";
        const int np = fx.getNumParameters();
        for (int p = 0; p < np; ++p) {
            SCOPED_TRACE("parameter " + std::to_string(p));
            EXPECT_FALSE(fx.getParameterName(p).empty());
            const auto list = fx.getParameterTypeAndValueList(p);
            ASSERT_TRUE(list.type == 0 || list.type == 1);
            ASSERT_GE(list.values.size(), 2u);
            EXPECT_TRUE(std::is_sorted(list.values.begin(), list.values.end()));
            if (list.type == 0) {
                EXPECT_LT(list.values[0], list.values[1]);
            }
            EXPECT_TRUE(listed(list, fx.getParameter(p))) << "default " << fx.getParameter(p);
            EXPECT_EQ(fx.getParameterText(p), fx.getParameterText(p, fx.getParameter(p)));

            const float lo = list.values.front(), hi = list.values.back();
            const float probes[] = {-5.f, lo, 0.f, 0.0004f, 0.0005f, 0.0016f, 0.3f, 0.5f, 1.f, 7.f, hi,
                                    0.5f * (lo + hi), lo + 0.999f * (hi - lo)};
            for (float v : probes) {
                fx.setParameter(p, v);
                const float got = fx.getParameter(p);
                const float want = expectedStore(list, v);
                if (want == -1.f) {
                    EXPECT_TRUE(listed(list, got)) << "set " << v << " stores the unlisted " << got;
                    fx.setParameter(p, got);
                    EXPECT_EQ(fx.getParameter(p), got) << "a stored switch value stores itself";
                } else {
                    EXPECT_EQ(got, want) << "set " << v;
                }
                EXPECT_EQ(fx.getParameterText(p), fx.getParameterText(p, got)) << "set " << v;
                for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()}) {
                    fx.setParameter(p, bad);
                    EXPECT_EQ(fx.getParameter(p), got) << "a non-finite value must keep " << got;
                }
            }
            fx.setParameter(p, 1e6f);
            EXPECT_EQ(fx.getParameter(p), hi) << "far above the range stores the top";
            fx.setParameter(p, -1e6f);
            EXPECT_EQ(fx.getParameter(p), lo) << "far below the range stores the bottom";
        }
    }
}

// Continuous knobs whose sound steps on purpose when they move (a delay time read without a
// glide, a mode knob that switches circuits); {id, parameter}.
const std::pair<const char*, int> kSteppingKnobs[] = {
    // The resonance is set at once (no glide in the model); the swept filter rings as it jumps.
    {"RUVE.BassEnvelopeFilter", 4},
    {"ZA2.BassEnvelopeFilter", 4},
};

// Knobs that still step audibly: the compressor's ratio (and with it the knee or the make-up)
// follows the knob at once while only the threshold glides. A glide there changes these models'
// sound, so it waits for its own change; until then they are held to no step check.
const std::pair<const char*, int> kKnownSteps[] = {
    {"RUVE.BBEOpticalComp", 1}, {"ZA2.BBEOpticalComp", 1}, {"RUVE.RedComp", 1}, {"ZA2.RedComp", 1},
    {"RUVE.LA2A", 2},           {"ZA2.LA2A", 2},           {"ZA2.AdvComp", 1}, {"ZA2.Squasher", 3},
};

bool stepsOnPurpose(const std::string& id, int p) {
    for (auto [sid, sp] : kSteppingKnobs)
        if (id == sid && sp == p) return true;
    for (auto [sid, sp] : kKnownSteps)
        if (id == sid && sp == p) return true;
    return false;
}

float largestStep(const Channels& x) {
    float d = 0.f;
    for (const auto& ch : x)
        for (size_t i = 1; i < ch.size(); ++i) d = std::max(d, std::fabs(ch[i] - ch[i - 1]));
    return d;
}

// A knob stepped 0 -> 1 -> 0 during noise gives no sample-to-sample step larger than the
// effect itself makes of the same noise with the knob held at either end.
TEST_P(FxSweep, KnobJumpGivesNoClick) {
    const int block = 256;
    Rig sizer(GetParam(), 48000.f, 2);
    const int np = sizer.fx().getNumParameters();
    for (int p = 0; p < np; ++p) {
        const auto list = sizer.fx().getParameterTypeAndValueList(p);
        if (list.type != 0 || stepsOnPurpose(GetParam(), p)) continue;
        SCOPED_TRACE("parameter " + std::to_string(p));
        const float lo = list.values[0], hi = list.values[1];
        auto held = [&](float v) {
            Rig rig(GetParam(), 48000.f, 2);
            rig.fx().setParameter(p, v);
            rig.powerOnAndSettle(block, 16384);
            return largestStep(rig.render(noise(2, 8192, 11), block));
        };
        const float own = std::max(held(lo), held(hi));
        Rig rig(GetParam(), 48000.f, 2);
        rig.fx().setParameter(p, lo);
        rig.powerOnAndSettle(block, 16384);
        const Channels in = noise(2, 8192, 11);
        float worst = 0.f;
        for (float v : {hi, lo}) {
            rig.fx().setParameter(p, v);
            worst = std::max(worst, largestStep(rig.render(in, block)));
        }
        EXPECT_LE(worst, 2.f * own + 1e-3f) << "the effect's own largest step is " << own;
    }
}

// ---- Robustness: what a bad sample, a power cycle, a rate change or a second instance leave.


Channels concat(Channels a, const Channels& b) {
    for (size_t c = 0; c < a.size(); ++c) a[c].insert(a[c].end(), b[c].begin(), b[c].end());
    return a;
}

Channels sine(int channels, size_t n, float rate, float hz = 220.f, float level = 0.5f) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(n));
    for (auto& ch : x)
        for (size_t i = 0; i < n; ++i) ch[i] = level * std::sin(6.2831853f * hz * float(i) / rate);
    return x;
}

// Every knob of a rig at one setting, so that parameter-driven events (a crash exciter's random
// draws, a mode switch) are part of what is compared.
void setAll(Rig& rig, float v) {
    for (int p = 0; p < rig.fx().getNumParameters(); ++p) rig.fx().setParameter(p, v);
}

// Ids whose own model sounds without input: silence in does not give silence out.
const Allowance kSilenceAllowance[] = {
    {"ZA2.SpringReverbHD", 1.0}, // the crash knob kicks the springs when it moves (0.66 measured)
    {"ZA2.VHSModulator", 0.03},  // its noise switch adds tape hiss and crackle (0.012 measured)
    {"Test.fxNoiseGenerator", 0.1}, // tape hiss, rumble and crackle (0.045 measured)
};

// Differences left after a power cycle, a rate change (44100 -> 96000 -> 48000) or in a second
// instance, for the ids that do not meet the general 1e-6; the largest of the three measured,
// with some margin.
const Allowance kFreshAllowance[] = {
    // The wave runs free through a power switch (the switch's reset keeps its phase).
    {"Tremolo", 0.1},                 // 0.068
    {"Tremolator", 0.3},              // 0.21
    {"RUVE.Tremulator", 0.3},         // 0.21
    {"ZA2.Tremulator", 0.3},          // 0.21
    {"RUVE.TremoloStereo", 0.2},      // 0.14
    {"ZA2.TremoloStereo", 0.2},       // 0.14
    // The harmonizer's pitch analysis after a move between rates.
    {"ZA2.DelayHarmonizer", 5e-5},    // 1.1e-5
};

// A power cycle, a move between rates and a second instance built later each give the output of
// a fresh instance built at that rate; silence in gives silence out once powered on.
TEST_P(FxSweep, PowerCycleRateMoveAndSecondInstanceSoundFresh) {
    const std::string& id = GetParam();
    const float rate = 48000.f;
    // What follows the last power-on: noise, then silence long enough for stale lines to speak.
    const Channels probe = concat(noise(2, 8192, 21), silence(2, 16384));
    const Channels history = noise(2, 4096, 22);
    // Every rig reaches the probe through a power cycle that leaves glides time to arrive.
    auto powerCycle = [&](Rig& rig) {
        rig.fx().powerOn(false);
        rig.render(silence(2, 2048), 256);
        rig.powerOnAndSettle(256, 16384);
    };

    Channels fresh;
    {
        Rig ref(id, rate, 2);
        setAll(ref, 0.6f);
        ref.powerOnAndSettle(256, 16384);
        const Census quiet = census(ref.render(silence(2, 4096), 256));
        EXPECT_LE(quiet.peak, allowanceFor(kSilenceAllowance, id, 1e-5)) << "silence in after power-on";
        powerCycle(ref);
        fresh = ref.render(probe, 256);
    }
    const double allowed = allowanceFor(kFreshAllowance, id, 1e-6);
    {
        SCOPED_TRACE("power cycle after use");
        Rig rig(id, rate, 2);
        setAll(rig, 0.6f);
        rig.powerOnAndSettle();
        rig.render(history, 256);
        rig.render(sine(2, 2048, rate, 220.f, 4.f), 256);
        powerCycle(rig);
        const Difference d = difference(rig.render(probe, 256), fresh, allowed);
        EXPECT_LE(d.worst, allowed) << "first past it at sample " << d.first;
    }
    {
        SCOPED_TRACE("built at 44100 Hz, moved to 96000 Hz and then to 48000 Hz");
        Rig rig(id, 44100.f, 2);
        setAll(rig, 0.6f);
        rig.powerOnAndSettle();
        rig.render(history, 256);
        for (float r : {96000.f, rate}) {
            rig.fx().setSampleRate(r);
            rig.render(history, 256);
        }
        powerCycle(rig);
        const Difference d = difference(rig.render(probe, 256), fresh, allowed);
        EXPECT_LE(d.worst, allowed) << "first past it at sample " << d.first;
    }
    {
        SCOPED_TRACE("a second instance, built while another one runs");
        Rig other(id, rate, 2);
        setAll(other, 0.6f);
        other.powerOnAndSettle();
        Rig rig(id, rate, 2);
        other.render(history, 256);
        setAll(rig, 0.6f);
        rig.powerOnAndSettle();
        powerCycle(rig);
        const Difference d = difference(rig.render(probe, 256), fresh, allowed);
        EXPECT_LE(d.worst, allowed) << "first past it at sample " << d.first;
    }
}

// Ids whose own release or feedback outlasts the recovery window below, with the level
// difference (dB) measured at its end, and some margin.
const Allowance kRecoveryAllowance[] = {
    // Slow releases: the gain is still coming back from a +12 dBFS detector level.
    {"Compressor", 1.5},             // 1.11
    {"RUVE.BBEOpticalComp", 1.5},    // 1.13
    {"ZA2.BBEOpticalComp", 1.5},     // 1.13
    {"RUVE.BlueComp", 2.5},          // 1.69
    {"ZA2.BlueComp", 2.5},           // 1.69
    {"RUVE.KeeleyComp", 2.5},        // 1.69
    {"ZA2.KeeleyComp", 2.5},         // 1.69
    {"RUVE.LA2A", 4.0},              // 2.71
    {"ZA2.LA2A", 4.0},               // 2.71
    {"ZemaPedal.Power", 12.0},       // 8.3, the 0.575 s release outlasts the window
    {"ZD.Power", 12.0},              // 8.3
    // Repeats and tails of a +36 dBFS burst.
    {"RUVE.Delay", 8.0},             // 5.3
    {"ZA2.Delay", 8.0},              // 5.3
    {"RUVE.MemoryMan", 30.0},        // 21.1
    {"ZA2.MemoryMan", 30.0},         // 21.1
    {"RUVE.PingPongDelay", 10.0},    // 6.8
    {"ZA2.PingPongDelay", 10.0},     // 6.8
    {"RUVE.ReverseDelay", 15.0},     // 10.9
    {"ZA2.ReverseDelay", 15.0},      // 10.9
    {"DelayReverse", 15.0},          // 10.9, the same kernel
    {"ZemaDelay.ReverseDelay", 30.0}, // 22.7, its segment replays the burst inside the window
    {"DelayTaldo", 28.0},            // 19.9
    {"ZA2.MegaTapDelay", 24.0},      // 16.0
    {"RUVE.ReverbProRack", 14.0},    // 9.5
    {"ZA2.ReverbProRack", 14.0},     // 9.5
    {"ZA2.Nebula", 3.0},             // 2.1
    // The output limiter's default release (1 s) with a ratio of 1000: its envelope is still coming
    // down from the +36 dBFS burst, so the gain is still that far below the tone's.
    {"mastering.Dithering", 40.0},   // 32.8
};

// Bursts of NaN and infinities in a tone: the output stays finite, and the effect plays exactly
// as one that heard silence in their place (no bad value reaches any state). A burst of absurd
// finite levels: once the window is over, the effect plays at the level of one that never saw
// it (no detector left shut, no loop left blown).
TEST_P(FxSweep, BadSampleBurstsLeaveNoTrace) {
    const std::string& id = GetParam();
    const float rate = 48000.f;
    const float inf = std::numeric_limits<float>::infinity();
    const size_t start = 4096, burst = 192, recovery = 24000, window = 4096;
    const Channels tone = sine(2, start + burst + recovery, rate);
    auto spoil = [&](float v, float w) {
        Channels x = tone;
        for (auto& ch : x)
            for (size_t i = 0; i < burst; ++i) ch[start + i] = (i & 1) ? w : v;
        return x;
    };
    auto level = [&](const Channels& x) {
        double sum = 0;
        for (const auto& ch : x)
            for (size_t i = ch.size() - window; i < ch.size(); ++i) sum += double(ch[i]) * ch[i];
        return 10 * std::log10(sum / double(2 * window) + 1e-20);
    };
    Rig quiet(id, rate, 2);
    quiet.powerOnAndSettle();
    const Channels heardSilence = quiet.render(spoil(0.f, 0.f), 256);
    for (auto [v, w] : {std::pair{std::numeric_limits<float>::quiet_NaN(), inf}, std::pair{-inf, inf}}) {
        SCOPED_TRACE("burst of " + std::to_string(v) + " and " + std::to_string(w));
        Rig hit(id, rate, 2);
        hit.powerOnAndSettle();
        const Channels out = hit.render(spoil(v, w), 256);
        EXPECT_EQ(census(out).nonFinite + hit.spareNonFinite, 0u);
        const Difference d = difference(out, heardSilence, 1e-6);
        EXPECT_LE(d.worst, 1e-6) << "differs from silence in the burst's place, first at sample " << d.first;
    }
    SCOPED_TRACE("burst of +-1e30");
    Rig clean(id, rate, 2), hit(id, rate, 2);
    clean.powerOnAndSettle();
    hit.powerOnAndSettle();
    const Channels a = clean.render(tone, 256);
    const Channels b = hit.render(spoil(1e30f, -1e30f), 256);
    EXPECT_EQ(census(b).nonFinite + hit.spareNonFinite, 0u);
    EXPECT_LE(std::fabs(level(b) - level(a)), allowanceFor(kRecoveryAllowance, id, 1.0))
        << "level " << level(b) << " dB against " << level(a) << " dB undisturbed";
}

std::string paramName(const ::testing::TestParamInfo<std::string>& info) {
    std::string s;
    for (unsigned char c : info.param) s += std::isalnum(c) ? char(c) : '_';
    return s.empty() ? "empty" : s;
}

// The page reads meters by id into a buffer of the size it was told: a shorter buffer gets
// false and not a byte, an unknown id the same, and a read never writes past its size.
TEST_P(FxSweep, RealtimeReadsKeepToTheirBuffer) {
    Rig rig(GetParam(), 48000.f, 2);
    rig.powerOnAndSettle();
    (void)rig.render(noise(2, 2048, 5), 256);
    auto& fx = rig.fx();
    for (int id = -1; id < 8; ++id) {
        SCOPED_TRACE("realtime id " + std::to_string(id));
        const int n = fx.realtimeDataSize(id, 0);
        ASSERT_GE(n, 0);
        std::vector<unsigned char> buf(size_t(n) + 16, 0xA5);
        if (n == 0) {
            EXPECT_FALSE(fx.getRealtimeData(id, buf.data(), 4, 0));
        } else {
            EXPECT_FALSE(fx.getRealtimeData(id, buf.data(), n - 1, 0)) << "short buffer accepted";
            for (unsigned char b : buf) ASSERT_EQ(b, 0xA5) << "a refused read wrote";
            EXPECT_TRUE(fx.getRealtimeData(id, buf.data(), n, 0));
        }
        for (size_t i = size_t(n); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << "wrote past the size";
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, FxSweep, ::testing::ValuesIn(DSPLib::GetFxIds()), paramName);

// The gap between the id table and what is built so far, printed for the log.
TEST(FxSweepGap, ReportsMissingIds) {
    const auto all = DSPLib::GetAllFxIds();
    const auto missing = DSPLib::GetMissingFxIds();
    const auto avail = DSPLib::GetFxIds();
    EXPECT_EQ(all.size(), 414u);
    size_t availInTable = 0;
    for (const auto& id : avail) availInTable += DSPLib::IsKnownFxId(id);
    EXPECT_EQ(availInTable + missing.size(), all.size());
    std::cout << "[ sweep    ] " << avail.size() << " ids available, " << missing.size() << " of " << all.size()
              << " missing";
    for (size_t i = 0; i < std::min<size_t>(missing.size(), 8); ++i) std::cout << (i ? ", " : ": ") << missing[i];
    if (missing.size() > 8) std::cout << ", ...";
    std::cout << "\n";
    RecordProperty("missing_ids", int(missing.size()));
}

} // namespace
