// Bucket-brigade delays: echo times, tempo divisions, feedback decay, modulation depth, texts,
// tempo notifications and independence from block size.
#include "support/EffectRig.h"
#include "support/TwinCheck.h"

#include "dsp/effects/delay/BbdDelayBase.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {

const char* const kIds[] = {"RUVE.MemoryMan", "RUVE.DelayDM3", "ZA2.DelayDM3"};

bool isMemoryMan(const std::string& id) { return id.find("MemoryMan") != std::string::npos; }

// Time knob, switch knob and the switch value that selects tempo sync.
int timeKnob(const std::string& id) { return isMemoryMan(id) ? 5 : 0; }
int switchKnob(const std::string& id) { return isMemoryMan(id) ? 6 : 3; }
float syncOn(const std::string& id) { return isMemoryMan(id) ? 0.f : 0.f; }
float syncOff(const std::string& id) { return 1.f; }

// Plain echo: no feedback, full level, no modulation.
void plain(Rig& rig, const std::string& id) {
    auto& fx = rig.fx();
    if (isMemoryMan(id)) {
        fx.setParameter(0, 1.f);
        fx.setParameter(2, 0.f);
        fx.setParameter(4, 0.f);
    } else {
        fx.setParameter(1, 1.f);
        fx.setParameter(2, 0.f);
    }
}

double energy(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < std::min(to, y.size()); ++i) s += double(y[i]) * y[i];
    return s;
}

} // namespace

TEST(BbdDelay, DefaultTexts) {
    Rig mm("RUVE.MemoryMan", 44100.f);
    const wchar_t* texts[] = {L"6.0", L"5.0", L"6.0", L"2.5", L"5.0", L"600ms", L"OFF"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mm.fx().getParameterText(i), texts[i]) << i;
    EXPECT_EQ(mm.fx().getParameterTypeAndValueList(6).type, 1);
    EXPECT_NEAR(mm.instance<BbdDelayBase>()->targetDelay(), 0.6004f * 44100.f, 0.01f);

    struct Case {
        const char* id;
        const wchar_t *top, *bottom;
    } cases[] = {{"RUVE.DelayDM3", L"300ms", L"20ms"}, {"ZA2.DelayDM3", L"600ms", L"30ms"}};
    for (const auto& c : cases) {
        Rig rig(c.id, 44100.f);
        auto& fx = rig.fx();
        EXPECT_EQ(fx.getNumParameters(), 4);
        EXPECT_EQ(fx.getParameterText(0), L"1/4d"); // the default follows the tempo
        EXPECT_EQ(fx.getParameterText(3), L"OFF");
        EXPECT_EQ(fx.getParameterText(0, 0.999f), L"1/2d");
        EXPECT_EQ(fx.getParameterText(0, 1.f), L"1/1");
        fx.setParameter(3, 1.f);
        EXPECT_EQ(fx.getParameterText(3), L"ON");
        EXPECT_EQ(fx.getParameterText(0, 1.f), c.top);
        EXPECT_EQ(fx.getParameterText(0, 0.f), c.bottom);
    }
}

TEST(BbdDelay, EchoArrivesAtTheFreeTime) {
    for (const char* id : kIds)
        for (float rate : kRates)
            for (float k : {0.f, 0.5f, 1.f}) {
                SCOPED_TRACE(std::string(id) + " " + std::to_string(int(rate)) + " Hz, time " + std::to_string(k));
                Rig rig(id, rate);
                plain(rig, id);
                rig.fx().setParameter(switchKnob(id), syncOff(id));
                rig.fx().setParameter(timeKnob(id), k);
                rig.fx().setBpm(120.f); // most jump to the new time here
                auto* d = rig.instance<BbdDelayBase>();
                const double T = d->targetDelay();
                rig.powerOn(size_t(rate) * 2); // glides (and the DM3 pair's jitter) settle
                const auto x = impulse(size_t(T) + 200, 0, 0.5f);
                const auto y = rig.renderMono(x);
                EXPECT_EQ(y[0], 0.5f); // the high-pass equalizer leaves the dry sample alone
                const Echo e = echoIn(y, size_t(T) > 41 ? size_t(T) - 40 : 1, size_t(T) + 80, 1e-4f);
                if (isMemoryMan(id)) {
                    EXPECT_NEAR(e.centre, T - 1.0, 3.0);
                } else {
                    // 8.8 to 22 samples of jitter, plus the group delay of the filters (the
                    // newer model low-passes everything it records).
                    EXPECT_GE(e.centre, T + 5.0);
                    EXPECT_LE(e.centre, T + 22.0 + 0.0003 * rate);
                }
            }
}

TEST(BbdDelay, TempoDivisionsAtSeveralTempos) {
    const double fractions[] = {1.0 / 32, 1.0 / 16, 1.0 / 24, 3.0 / 32, 1.0 / 8, 1.0 / 12, 3.0 / 16,
                                1.0 / 4,  1.0 / 6,  3.0 / 8,  1.0 / 2,  1.0 / 3,  3.0 / 4,  1.0};
    for (const char* id : kIds)
        for (float bpm : {40.f, 120.f, 200.f})
            for (int note = 0; note < 14; ++note) {
                SCOPED_TRACE(std::string(id) + " " + std::to_string(int(bpm)) + " BPM, entry " + std::to_string(note));
                Rig rig(id, 96000.f);
                rig.fx().setParameter(switchKnob(id), syncOn(id));
                rig.fx().setParameter(timeKnob(id), float(note) / 13.f);
                rig.fx().setBpm(bpm);
                const double D = fractions[note] * 240.0 / bpm * 96000.0;
                auto* d = rig.instance<BbdDelayBase>();
                EXPECT_NEAR(d->targetDelay(), D, D * 1e-6);
                EXPECT_LT(d->targetDelay() + 0.002f * 96000.f, float(d->lineLength()));
            }
}

TEST(BbdDelay, LongestNoteEchoesAtTheHighestRateAndSlowestTempo) {
    for (const char* id : {"RUVE.MemoryMan", "ZA2.DelayDM3"}) {
        SCOPED_TRACE(id);
        Rig rig(id, 96000.f);
        plain(rig, id);
        rig.fx().setParameter(switchKnob(id), syncOn(id));
        rig.fx().setParameter(timeKnob(id), 1.f);
        rig.fx().setBpm(40.f); // both clear the line and jump to the new time
        rig.powerOn();
        const size_t D = 6 * 96000;
        const auto x = impulse(D + 400, 0, 0.5f);
        const auto y = rig.renderMono(x, 4096);
        const Echo e = echoIn(y, D - 40, D + 80, 1e-4f);
        if (isMemoryMan(id)) {
            EXPECT_NEAR(e.centre, double(D) - 1.0, 3.0);
        } else {
            EXPECT_GE(e.centre, D + 5.0);
            EXPECT_LE(e.centre, D + 22.0 + 0.0003 * 96000.0);
        }
    }
}

TEST(BbdDelay, MemoryManRepeatsDecayByTheFeedbackGain) {
    const float rate = 48000.f;
    for (float g : {0.3f, 0.6f, 0.9f, 1.f}) {
        SCOPED_TRACE("feedback " + std::to_string(g));
        Rig rig("RUVE.MemoryMan", rate);
        auto& fx = rig.fx();
        plain(rig, "RUVE.MemoryMan");
        fx.setParameter(2, g);
        fx.setParameter(6, 0.f);
        fx.setParameter(5, 4.f / 13.f); // an eighth at 120 BPM: 12000 samples
        fx.setBpm(120.f);
        rig.powerOn(20000); // the depth glides down from its start
        const float expect = std::min(g, 0.98f);
        EXPECT_FLOAT_EQ(rig.instance<BbdDelayBase>()->feedbackGain(), expect);
        const size_t D = 12000;
        const auto x = impulse(4 * D + 100, 0, 0.5f);
        const auto y = rig.renderMono(x);
        for (size_t k = 2; k <= 3; ++k) {
            const double ratio = std::sqrt(energy(y, k * D - 200, (k + 1) * D - 200) / energy(y, (k - 1) * D - 200, k * D - 200));
            EXPECT_NEAR(ratio, expect, 0.01) << "repeat " << k;
        }
    }
    Rig dm3("RUVE.DelayDM3", rate);
    dm3.fx().setParameter(2, 1.f);
    EXPECT_FLOAT_EQ(dm3.instance<BbdDelayBase>()->feedbackGain(), 0.85f);
}

TEST(BbdDelay, MemoryManModulationDepth) {
    const float rate = 48000.f;
    for (float depth : {0.5f, 1.f}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Rig rig("RUVE.MemoryMan", rate);
        auto& fx = rig.fx();
        plain(rig, "RUVE.MemoryMan");
        fx.setParameter(3, 1.f); // about 10 Hz
        fx.setParameter(4, depth);
        fx.setParameter(5, 0.05f);
        fx.setBpm(120.f);
        rig.powerOn(100000); // depth glides at 0.0005 per sample
        const double T = rig.instance<BbdDelayBase>()->targetDelay();
        // An impulse every 401 samples; each echo's centre shows the delay at that moment.
        const size_t n = 96000, step = 401, half = 190;
        std::vector<float> x(n);
        for (size_t i = 0; i < n; i += step) x[i] = 0.5f;
        const auto y = rig.renderMono(x);
        // Only the echoes, taken one sample before each dry impulse, are kept apart by the step.
        double lo = 1e9, hi = -1e9;
        for (size_t i = 2 * step; i + size_t(T) + step < n; i += step) {
            const size_t at = i + size_t(T);
            std::vector<float> w(y.begin() + long(at - half), y.begin() + long(at + half));
            for (size_t j = 0; j < w.size(); ++j)
                if ((at - half + j) % step == 0) w[j] -= 0.5f; // remove the dry impulse
            const Echo e = echoIn(w, 0, w.size(), 1e-3f);
            const double off = e.centre + double(at - half) - double(i) - (T - 1.0);
            lo = std::min(lo, off);
            hi = std::max(hi, off);
        }
        const double D = 0.002 * rate * depth;
        EXPECT_NEAR(hi, D, 0.15 * D + 2);
        EXPECT_NEAR(lo, -D, 0.15 * D + 2);
    }
}

TEST(BbdDelay, TempoNotification) {
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        Rig rig(id, 44100.f);
        plain(rig, id);
        rig.fx().setParameter(switchKnob(id), syncOff(id));
        rig.fx().setParameter(timeKnob(id), 0.5f);
        rig.fx().setBpm(120.f);
        rig.powerOn(44100);
        const double T = rig.instance<BbdDelayBase>()->targetDelay();
        rig.renderMono(impulse(100, 0, 0.5f));
        rig.fx().setBpm(120.f);
        const auto y = rig.renderMono(std::vector<float>(size_t(T) + 200));
        const double e = energy(y, 0, y.size());
        // The older DM3 keeps its line on a tempo change; the others start empty (but for what
        // was still in the recording filters).
        if (std::string(id) == "RUVE.DelayDM3") {
            EXPECT_GT(e, 1e-2);
        } else {
            EXPECT_LT(e, 1e-4);
        }
    }
}

TEST(BbdDelay, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        auto x = noise(30000, 5);
        x[9000] += 0.9f;
        std::vector<float> ref;
        for (int block : {4096, 1, 77, 256})
            for (bool inPlace : {false, true}) {
                Rig rig(id, 44100.f);
                rig.fx().setParameter(switchKnob(id), syncOff(id));
                rig.fx().setParameter(timeKnob(id), 0.05f);
                rig.fx().setParameter(2, 0.9f);
                rig.powerOn();
                const auto y = rig.render(Channels{x}, block, inPlace)[0];
                if (ref.empty()) {
                    ref = y;
                    continue;
                }
                for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], ref[i]) << "block " << block << " sample " << i;
            }
    }
}

// The MemoryMan's two channels in one call leave each as running alone: at the same settings (one
// LFO for both) until the right one's rate moves, with depths apart, and with times apart.
TEST(BbdDelay, MemoryManJointPassEqualsEachChannelAlone) {
    const char* id = "ZA2.MemoryMan";
    // Free and short times, so that the echoes come within each stretch.
    const fxrig::Knobs base = {{6, 1.f}, {5, 0.f}, {2, 0.6f}};
    const auto with = [&](fxrig::Knobs more) {
        fxrig::Knobs k = base;
        k.insert(k.end(), more.begin(), more.end());
        return k;
    };
    const fxrig::TwinCase cases[] = {
        fxrig::movedCase(id, "same settings, then the right LFO's rate", 5u, base, base, {{3, 0.9f}}),
        fxrig::movedCase(id, "depths apart", 6u, with({{4, 1.f}}), with({{4, 0.3f}}), {{4, 1.f}}),
        fxrig::movedCase(id, "times apart", 7u, base, with({{5, 0.05f}}), {{5, 0.f}}),
    };
    fxrig::expectTwinsMatchAlone(cases);
}
