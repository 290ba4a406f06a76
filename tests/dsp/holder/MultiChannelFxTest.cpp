#include "dsp/framework/FxCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/Precondition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One channel per instance; output = input * (1 + knob 0); a per-instance serial as real-time data.
class TestMonoFx : public FxCommon {
public:
    static inline int serial = 0;
    int mySerial = ++serial;
    float params[4] = {0, 0, 0, 0};
    unsigned char blob[8] = {};
    int getNumParameters() override { return 4; }
    void setParameter(int i, float v) override {
        if (i >= 0 && i < 4) params[i] = v;
    }
    float getParameter(int i) override { return (i >= 0 && i < 4) ? params[i] : 0.f; }
    void process(const ProcessParam& p) override {
        processWithFade(p, [&] {
            for (int s = 0; s < p.iSamples; ++s) p.ppOut[0][s] = p.ppIn[0][s] * (1.f + params[0]);
        });
    }
    int realtimeDataSize(int id) override { return id == 1 ? int(sizeof(int)) : 0; }
    bool getRealtimeData(int id, void* dst, int size) override {
        if (id != 1 || size != int(sizeof(int))) return false;
        std::memcpy(dst, &mySerial, sizeof(int));
        return true;
    }
    int getBinaryDataSize(int id) override { return id == 2 ? 8 : 0; }
    bool setBinaryData(int id, void* src, int size) override {
        if (id != 2 || size != 8) return false;
        std::memcpy(blob, src, 8);
        return true;
    }
    bool getBinaryData(int id, void* dst, int size) override {
        if (id != 2 || size != 8) return false;
        std::memcpy(dst, blob, 8);
        return true;
    }
    ParameterTypeAndValueList getParameterTypeAndValueList(int) override { return {1, {0.f, 1.f, 2.f}}; }
};

// One instance for all channels; counts channels per call.
class TestStereoFx : public FxCommon {
public:
    int lastChannels = 0;
    int getNumParameters() override { return 1; }
    void capability(FxCapability& c) override { c.mode = 2; }
    void process(const ProcessParam& p) override {
        lastChannels = p.iChannels;
        processWithFade(p, [&] {
            for (int c = 0; c < p.iChannels; ++c)
                for (int s = 0; s < p.iSamples; ++s) p.ppOut[c][s] = -p.ppIn[c][s];
        });
    }
};

// A one-pole memory whose output turns non-finite while knob 0 is up; counts resets.
class TestFaultyFx : public FxCommon {
public:
    float knob = 0.f, state = 0.f;
    int resets = 0;
    int getNumParameters() override { return 1; }
    void setParameter(int, float v) override { knob = v; }
    float getParameter(int) override { return knob; }
    void reset() override {
        state = 0.f;
        ++resets;
    }
    void process(const ProcessParam& p) override {
        processWithFade(p, [&] {
            for (int s = 0; s < p.iSamples; ++s) {
                state = 0.5f * state + p.ppIn[0][s];
                p.ppOut[0][s] = knob > 0.5f ? std::numeric_limits<float>::quiet_NaN() : state;
            }
        });
    }
};

// One instance reading four buffers (main and side pairs); records the sum of what it saw.
class TestQuadFx : public FxCommon {
public:
    double seen = 0.0;
    int getNumParameters() override { return 1; }
    void capability(FxCapability& c) override { c.mode = 2; }
    int inputCount(int) const override { return 4; }
    void process(const ProcessParam& p) override {
        seen = 0.0;
        for (int b = 0; b < 4; ++b)
            for (int s = 0; s < p.iSamples; ++s) seen += double(p.ppIn[b][s]);
        for (int c = 0; c < p.iChannels; ++c)
            for (int s = 0; s < p.iSamples; ++s) p.ppOut[c][s] = p.ppIn[c][s] + p.ppIn[c + 2][s];
    }
};

// TestMonoFx with a joint pass over both channels' instances, counted on the first; knob 1 up
// refuses it (nothing touched).
class TestTwinFx : public TestMonoFx {
public:
    int joint = 0, asked = 0;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override {
        ++asked;
        if (params[1] > 0.5f) return false;
        ++joint;
        auto& o = static_cast<TestTwinFx&>(twin);
        for (int s = 0; s < mine.iSamples; ++s) {
            mine.ppOut[0][s] = mine.ppIn[0][s] * (1.f + params[0]);
            theirs.ppOut[0][s] = theirs.ppIn[0][s] * (1.f + o.params[0]);
        }
        return true;
    }
};

class TestDecorated : public DSPLib::DecoratorFx {
public:
    TestDecorated() {
        m_pFx = new TestMonoFx();
        m_bOwnsFx = true;
    }
};

OV_REGISTER_FX(TestMonoFx);
OV_REGISTER_FX(TestStereoFx);
OV_REGISTER_FX(TestFaultyFx);
OV_REGISTER_FX(TestQuadFx);
OV_REGISTER_FX(TestTwinFx);
const bool regs = DSPLib::registerExtraFxId("Test.Quad", "TestQuadFx") &&
                  DSPLib::registerExtraFxId("Test.Mono", "TestMonoFx") &&
                  DSPLib::registerExtraFxId("Test.Stereo", "TestStereoFx") &&
                  DSPLib::registerExtraFxId("Test.Faulty", "TestFaultyFx") &&
                  DSPLib::registerExtraFxId("Test.Twin", "TestTwinFx");

// Renders a constant 0.5 (or `input` per sample) through the holder in blocks of `block`.
std::vector<float> renderMono(DSPLib::MultiChannelFx& h, int frames, int block, float (*input)(int) = nullptr) {
    std::vector<float> out(static_cast<size_t>(frames)), in(static_cast<size_t>(block)), o(static_cast<size_t>(block));
    for (int pos = 0; pos < frames; pos += block) {
        const int n = std::min(block, frames - pos);
        for (int i = 0; i < n; ++i) in[size_t(i)] = input ? input(pos + i) : 0.5f;
        float* pi[1] = {in.data()};
        float* po[1] = {o.data()};
        h.process({1, n, pi, po, nullptr});
        std::copy(o.begin(), o.begin() + n, out.begin() + pos);
    }
    return out;
}


void runBlocks(IFxCommon& fx, int channels, float* const* in, float* const* out, int n, int blocks) {
    for (int b = 0; b < blocks; ++b)
        fx.process({channels, n, const_cast<float**>(in), const_cast<float**>(out), nullptr});
}

} // namespace

TEST(MultiChannelFx, GrowsAndShrinksMonoInstances) {
    ASSERT_TRUE(regs);
    auto h = std::make_unique<DSPLib::MultiChannelFx>("Test.Mono");
    EXPECT_EQ(h->mode(), 1);
    EXPECT_EQ(h->numInstances(), 1);
    h->setParameter(3, 0.7f);
    h->powerOn(true);
    h->setChannels(2);
    EXPECT_EQ(h->numInstances(), 2);
    EXPECT_FLOAT_EQ(h->getParameter(3, 1), 0.7f);
    EXPECT_TRUE(static_cast<FxCommon*>(h->instance(1))->isPowerRequested());
    IFxCommon* second = h->instance(1);
    h->setChannels(2); // same count: nothing created or deleted
    EXPECT_EQ(h->instance(1), second);
    h->setChannels(1);
    EXPECT_EQ(h->numInstances(), 1);
    EXPECT_FLOAT_EQ(h->getParameter(3), 0.7f);
    h->setParameter(3, 0.2f);
    h->setChannels(2);
    EXPECT_FLOAT_EQ(h->getParameter(3, 1), 0.2f);
    h->setChannels(5); // limited to the two slots
    EXPECT_EQ(h->numInstances(), 2);
    FxCapability cap;
    h->capability(cap);
    EXPECT_EQ(cap.mode, 2);
}

TEST(MultiChannelFx, ProcessesEachChannelThroughItsInstance) {
    auto h = std::make_unique<DSPLib::MultiChannelFx>("Test.Mono");
    h->setChannels(2);
    h->powerOn(true);
    h->setParameter(0, 1.f, 1); // channel 1 doubles; channel 0 passes
    EXPECT_FLOAT_EQ(h->getParameter(0), 0.f);
    float a[256], b[256], oa[256], ob[256];
    float* in[2] = {a, b};
    float* out[2] = {oa, ob};
    // The power-on fade scales the input in place, so every block gets a fresh one.
    for (int block = 0; block < 6; ++block) {
        for (int i = 0; i < 256; ++i) a[i] = b[i] = 0.5f;
        runBlocks(*h, 2, in, out, 256, 1);
    }
    EXPECT_FLOAT_EQ(oa[255], 0.5f);
    EXPECT_FLOAT_EQ(ob[255], 1.0f);
    // A channel count other than the holder's is skipped, not run.
    oa[0] = 42.f;
    OV_BREAK_PRECONDITION(runBlocks(*h, 1, in, out, 256, 1));
    EXPECT_EQ(oa[0], 42.f);
}

TEST(MultiChannelFx, StereoInstanceGetsBothChannels) {
    auto h = std::make_unique<DSPLib::MultiChannelFx>("Test.Stereo");
    EXPECT_EQ(h->mode(), 2);
    h->setChannels(2);
    EXPECT_EQ(h->numInstances(), 1);
    h->powerOn(true);
    float a[64] = {}, b[64] = {}, oa[64], ob[64];
    float* in[2] = {a, b};
    float* out[2] = {oa, ob};
    runBlocks(*h, 2, in, out, 64, 1);
    EXPECT_EQ(static_cast<TestStereoFx*>(h->instance(0))->lastChannels, 2);
}

TEST(MultiChannelFx, GathersDataFromEveryInstance) {
    auto h = std::make_unique<DSPLib::MultiChannelFx>("Test.Mono");
    h->setChannels(2);
    ASSERT_EQ(h->realtimeDataSize(1), int(2 * sizeof(int)));
    int serials[2] = {0, 0};
    ASSERT_TRUE(h->getRealtimeData(1, serials, sizeof(serials)));
    EXPECT_EQ(serials[0], static_cast<TestMonoFx*>(h->instance(0))->mySerial);
    EXPECT_EQ(serials[1], static_cast<TestMonoFx*>(h->instance(1))->mySerial);
    OV_EXPECT_REFUSED(h->getRealtimeData(1, serials, 3)); // wrong total size is refused
    unsigned char blob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(h->setBinaryData(2, blob, 8));
    unsigned char back[16] = {};
    ASSERT_EQ(h->getBinaryDataSize(2), 16);
    ASSERT_TRUE(h->getBinaryData(2, back, 16));
    EXPECT_EQ(std::memcmp(back, blob, 8), 0);
    EXPECT_EQ(std::memcmp(back + 8, blob, 8), 0);
    // Out-of-range channels answer nothing.
    if (test::kRefusalsGoOn) {
        EXPECT_EQ(h->getParameter(0, 2), 0.f);
        EXPECT_EQ(h->realtimeDataSize(1, -1), 0);
    } else {
        OV_BREAK_PRECONDITION(h->getParameter(0, 2));
        OV_BREAK_PRECONDITION(h->realtimeDataSize(1, -1));
    }
}

TEST(MultiChannelFx, UnknownIdThrows) {
    try {
        DSPLib::MultiChannelFx h("Test.Nope");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid fxid");
    }
}

TEST(DecoratorFx, PassesOnButReportsContinuous) {
    TestDecorated d;
    d.setParameter(2, 0.3f);
    EXPECT_FLOAT_EQ(d.getParameter(2), 0.3f);
    EXPECT_EQ(d.getNumParameters(), 4);
    auto tv = d.getParameterTypeAndValueList(1);
    EXPECT_EQ(tv.type, 0);
    EXPECT_EQ(tv.values, (std::vector<float>{0.f, 1.f}));
    d.setBpm(99.f);
    EXPECT_FLOAT_EQ(d.bpm(), 99.f);
}

// The switch falls on the same sample for every host block size, so the power fade, the reset
// and the effect's state after it do not depend on how the host cuts its buffers.
TEST(MultiChannelFx, PowerSwitchFallsOnTheSameSampleForAnyBlockSize) {
    std::vector<float> reference;
    for (int block : {4096, 1, 7, 128, 100}) {
        SCOPED_TRACE("block " + std::to_string(block));
        DSPLib::MultiChannelFx h("Test.Faulty");
        h.powerOn(true);
        std::vector<float> out = renderMono(h, 1500, block);
        h.powerOn(false);
        const std::vector<float> off = renderMono(h, 1500, block);
        out.insert(out.end(), off.begin(), off.end());
        if (reference.empty()) reference = out;
        else EXPECT_EQ(out, reference);
    }
    // Fade-out of the dry signal over L-1 samples, one silent sample, then the rising wet one.
    const int L = int(std::floor(44100.f * 0.003f));
    EXPECT_FLOAT_EQ(reference[0], 0.5f * float(L - 2) / float(L));
    EXPECT_EQ(reference[size_t(L - 1)], 0.f);
    EXPECT_GT(reference[size_t(L + 1)], 0.f);
    EXPECT_NEAR(reference[1499], 1.f, 1e-6f); // 0.5 through the memory's gain of two
}

// Non-finite input reaches no effect, and absurd levels are bounded first.
TEST(MultiChannelFx, InputIsScrubbedBeforeTheEffect) {
    DSPLib::MultiChannelFx h("Test.Mono");
    h.powerOn(true);
    renderMono(h, 2048, 256);
    const float inf = std::numeric_limits<float>::infinity();
    static const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 0.25f};
    const auto out = renderMono(h, 6, 6, [](int i) { return bad[i]; });
    const std::vector<float> expected = {0.f, 0.f, 0.f, 64.f, -64.f, 0.25f};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(h.takeGuardTrips(), 0u);
}

// An effect whose output turns non-finite is reset, muted for that block and faded back in; the
// trip is counted once for the log, and the effect plays on afterwards.
TEST(MultiChannelFx, NonFiniteOutputResetsAndMutesTheEffect) {
    DSPLib::MultiChannelFx h("Test.Faulty");
    auto* fx = dynamic_cast<TestFaultyFx*>(h.instance(0));
    ASSERT_NE(fx, nullptr);
    h.powerOn(true);
    renderMono(h, 2048, 256);
    const int resetsBefore = fx->resets;
    h.setParameter(0, 1.f);
    const auto muted = renderMono(h, 256, 256);
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float v) { return v == 0.f; }));
    EXPECT_EQ(fx->resets, resetsBefore + 1);
    EXPECT_EQ(h.takeGuardTrips(), 1u);
    EXPECT_EQ(h.takeGuardTrips(), 0u) << "taking the count clears it";
    h.setParameter(0, 0.f);
    const auto back = renderMono(h, 1024, 64);
    EXPECT_EQ(back[0], 0.f) << "the fade-in starts from silence";
    EXPECT_LT(back[10], back[100]);
    EXPECT_NEAR(back[1023], 1.f, 1e-6f);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](float v) { return std::isfinite(v); }));
}

namespace {
// A cue before the block holding `frame`: knob 0 to `value`, or the power off (-1) or on (-2).
struct Cue {
    int frame;
    float value;
};

// Noise with non-finite and absurd samples sprinkled over both channels.
float dirtyInput(int frame, int channel) {
    if (frame % 97 == 13 && channel == 0) return std::numeric_limits<float>::quiet_NaN();
    if (frame % 89 == 5 && channel == 1) return 1e30f;
    if (frame % 101 == 50) return -std::numeric_limits<float>::infinity();
    const uint32_t s = uint32_t(frame) * 2654435761u + uint32_t(channel) * 40503u;
    return 0.5f * (float(s >> 8) / 16777216.f - 0.5f);
}

// The channels of `frames` frames through the holder in blocks of `block`, the cues applied
// before the block they fall in; the holder's first channel plays input channel `from`. Split:
// each block as two calls, the first of three samples.
std::vector<std::vector<float>> play(DSPLib::MultiChannelFx& h, int channels, int frames, int block,
                                     const std::vector<Cue>& cues, int from = 0, bool split = false) {
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(size_t(frames), 0.f));
    std::vector<std::vector<float>> in(size_t(channels), std::vector<float>(size_t(block), 0.f));
    size_t next = 0;
    for (int pos = 0; pos < frames; pos += block) {
        const int n = std::min(block, frames - pos);
        for (; next < cues.size() && cues[next].frame < pos + n; ++next) {
            if (cues[next].value == -1.f) h.powerOn(false);
            else if (cues[next].value == -2.f) h.powerOn(true);
            else h.setParameter(0, cues[next].value);
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) in[size_t(c)][size_t(i)] = dirtyInput(pos + i, from + c);
        const int first = split ? std::min(3, n) : n;
        for (int at = 0; at < n; at = at == 0 ? first : n) {
            float* pi[2] = {};
            float* po[2] = {};
            for (int c = 0; c < channels; ++c) {
                pi[c] = in[size_t(c)].data() + at;
                po[c] = out[size_t(c)].data() + pos + at;
            }
            h.process({channels, (at == 0 ? first : n) - at, pi, po, nullptr});
        }
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

// A stereo call gives each channel what a holder of that channel alone gives it, with dirty
// input, power switches inside blocks, and output faults that trip the guard and fade back in;
// a one-instance stereo effect gives the same bits as it does over calls of odd lengths.
TEST(MultiChannelFx, StereoCallsActAsEachChannelAlone) {
    const std::vector<Cue> cues = {{0, -2.f}, {900, 1.f}, {1300, 0.f}, {2500, -1.f}, {2600, -2.f}, {3300, 1.f}, {3700, 0.f}};
    const int frames = 4800;
    for (float rate : DSPLib::kSupportedRates) {
        for (int block : {8, 16, 24, 64, 128, 7}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + " block " + std::to_string(block));
            LibCommon::sampleRate = rate;
            DSPLib::MultiChannelFx pair("Test.Faulty");
            pair.setChannels(2);
            pair.setSampleRate(rate);
            const auto both = play(pair, 2, frames, block, cues);
            const uint32_t trips = pair.takeGuardTrips();
            EXPECT_GT(trips, 0u);
            for (int c = 0; c < 2; ++c) {
                DSPLib::MultiChannelFx alone("Test.Faulty");
                alone.setSampleRate(rate);
                const auto one = play(alone, 1, frames, block, cues, c);
                EXPECT_TRUE(sameBits(both[size_t(c)], one[0])) << "channel " << c;
                EXPECT_EQ(alone.takeGuardTrips(), trips);
            }
            DSPLib::MultiChannelFx joint("Test.Stereo"), odd("Test.Stereo");
            for (auto* h : {&joint, &odd}) {
                h->setChannels(2);
                h->setSampleRate(rate);
            }
            const auto a = play(joint, 2, frames, block, cues), b = play(odd, 2, frames, block, cues, 0, true);
            EXPECT_TRUE(sameBits(a[0], b[0]) && sameBits(a[1], b[1]));
        }
    }
}

// The stereo call's path follows the channel count and the buffers an effect reads: every
// buffer is scrubbed before the effect, after the holder grows, shrinks and grows again.
TEST(MultiChannelFx, EveryBufferIsScrubbedWhateverTheShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* id : {"Test.Quad", "Test.Mono"}) {
        for (int block : {16, 8, 64, 7}) {
            SCOPED_TRACE(std::string(id) + " block " + std::to_string(block));
            DSPLib::MultiChannelFx h(id);
            h.powerOn(true);
            const bool quad = std::string(id) == "Test.Quad";
            for (int channels : {2, 1, 2}) {
                h.setChannels(channels);
                const int buffers = quad ? 4 : channels;
                std::vector<std::vector<float>> in(4, std::vector<float>(size_t(block), 0.25f));
                std::vector<std::vector<float>> out(2, std::vector<float>(size_t(block), 9.f));
                for (int b = 0; b < buffers; ++b) in[size_t(b)][size_t(block / 2)] = nan;
                float* pi[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
                float* po[2] = {out[0].data(), out[1].data()};
                // Past the power-on fade, then the call with non-finite input.
                for (int k = 0; k < 2000 / block; ++k) {
                    h.process({channels, block, pi, po, nullptr});
                    for (int b = 0; b < buffers; ++b) in[size_t(b)][size_t(block / 2)] = nan;
                }
                for (int c = 0; c < channels; ++c)
                    for (int s = 0; s < block; ++s) EXPECT_TRUE(std::isfinite(out[size_t(c)][size_t(s)]));
                if (quad) {
                    const double expected = 4.0 * 0.25 * double(block - 1);
                    EXPECT_EQ(static_cast<TestQuadFx*>(h.instance(0))->seen, expected);
                }
                EXPECT_EQ(h.takeGuardTrips(), 0u);
            }
        }
    }
}

// The joint pass runs only while both instances are steady, joint passes are on, the pair has
// not refused since the last knob move and no output of one channel is a buffer of the other;
// whichever way a call goes, each channel's output is its own instance's.
TEST(MultiChannelFx, JointPassOnlyWhereTheBuffersAllowIt) {
    enum Layout { Apart, InPlace, Out0IsIn1, Out1IsIn0, SameOut, Aux, AuxNull, Aux1IsOut0, Aux0IsOut1 };
    struct Case {
        Layout layout;
        bool joint;
    };
    const Case cases[] = {{Apart, true},       {InPlace, true},       {Out0IsIn1, false},
                          {Out1IsIn0, false},  {SameOut, false},      {Aux, true},
                          {AuxNull, true},     {Aux1IsOut0, false},   {Aux0IsOut1, false}};
    for (const Case& c : cases)
        for (int block : {16, 8, 7, 24, 1}) {
            SCOPED_TRACE("layout " + std::to_string(int(c.layout)) + " block " + std::to_string(block));
            DSPLib::MultiChannelFx h("Test.Twin");
            h.setChannels(2);
            h.setParameter(0, 1.f, 0); // left doubles
            h.setParameter(0, 2.f, 1); // right triples
            h.powerOn(true);
            std::vector<std::vector<float>> buf(6, std::vector<float>(size_t(block)));
            auto fill = [&](int pass) {
                for (int b = 0; b < 6; ++b)
                    for (int s = 0; s < block; ++s) buf[size_t(b)][size_t(s)] = 0.01f * float(b + 1) + 0.001f * float(s + pass);
            };
            float* in[2] = {buf[0].data(), buf[1].data()};
            float* out[2] = {buf[2].data(), buf[3].data()};
            float* aux[2] = {buf[4].data(), buf[5].data()};
            float** side = nullptr;
            switch (c.layout) {
            case Apart: break;
            case InPlace: out[0] = in[0], out[1] = in[1]; break;
            case Out0IsIn1: out[0] = in[1]; break;
            case Out1IsIn0: out[1] = in[0]; break;
            case SameOut: out[1] = out[0]; break;
            case Aux: side = aux; break;
            case AuxNull: aux[0] = aux[1] = nullptr, side = aux; break;
            case Aux1IsOut0: aux[1] = out[0], side = aux; break;
            case Aux0IsOut1: aux[0] = out[1], side = aux; break;
            }
            auto* left = static_cast<TestTwinFx*>(h.instance(0));
            const int fade = 2000 / block + 2;
            for (int pass = 0; pass < fade + 6; ++pass) {
                fill(pass);
                const float x0 = in[0][block - 1], x1 = in[1][block - 1];
                const int before = left->joint;
                h.process({2, block, in, out, side});
                if (pass < fade) continue;
                EXPECT_EQ(left->joint - before, c.joint ? 1 : 0) << "pass " << pass;
                if (c.layout != SameOut) {
                    // Out0IsIn1: the left channel wrote over the right's input before the right read it.
                    const float r = c.layout == Out0IsIn1 ? x0 * 2.f : x1;
                    EXPECT_EQ(out[0][block - 1], x0 * 2.f);
                    EXPECT_EQ(out[1][block - 1], r * 3.f);
                }
            }
        }
    // A refusal holds until a knob moves; joint passes off never ask.
    for (int block : {16, 7}) {
        DSPLib::MultiChannelFx h("Test.Twin");
        h.setChannels(2);
        h.powerOn(true);
        const size_t n = size_t(block);
        std::vector<float> a(n, 0.5f), b(n, 0.25f), y0(n, 0.f), y1(n, 0.f);
        float* in[2] = {a.data(), b.data()};
        float* out[2] = {y0.data(), y1.data()};
        auto* left = static_cast<TestTwinFx*>(h.instance(0));
        // The power-on fade scales the inputs in place: fresh ones every call.
        auto calls = [&](int k) {
            while (k-- > 0) {
                std::fill(a.begin(), a.end(), 0.5f);
                std::fill(b.begin(), b.end(), 0.25f);
                h.process({2, block, in, out, nullptr});
            }
        };
        calls(2000 / block + 2);
        h.setParameter(1, 1.f);
        const int asked = left->asked;
        calls(5);
        EXPECT_EQ(left->asked, asked + 1);
        EXPECT_EQ(y1[0], 0.25f);
        h.setParameter(1, 0.f);
        const int joint = left->joint;
        calls(5);
        EXPECT_EQ(left->joint, joint + 5);
        EXPECT_EQ(y0[0], 0.5f);
        h.setTwinRuns(false);
        calls(5);
        EXPECT_EQ(left->joint, joint + 5);
        h.setTwinRuns(true);
        calls(1);
        EXPECT_EQ(left->joint, joint + 6);
    }
}
