// Every effect in the table sounds the same whatever the host's block size, and the same in
// place as out of place. Each row is an id with the knobs set after power-on (so their glides
// run inside the measured signal), the channel counts to run it at and the tolerance its model
// allows (the per-sample models hold 1e-6; block-rate controls round differently, 1e-5).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/EffectRig.h"

namespace {

using fxrig::Channels;
using fxrig::EffectRig;
using fxrig::Settings;

// Noise bursts suit most models; a tracking octave needs a pitched note.
enum class Signal { Bursts, NoteThenQuiet };

struct Row {
    const char* id;
    Settings settings;
    std::vector<int> channels;
    float tol;
    const char* tag = "";
    float rate = 48000.f;
    size_t warmUp = 0; // silence after power-on (slow glides settle), besides the fade-in
    Signal signal = Signal::Bursts;
};

// Lookahead, RMS detection, low cut and another speed for the compressors and gates.
const Settings kDynVariant = {{8, 1.f}, {9, 1.f}, {10, 0.5f}, {1, 0.9f}};

std::vector<Row> rows() {
    std::vector<Row> r;
    // Gates, compressors and limiters (mono).
    for (const char* id : {"ZA2.MetalNoiseGate", "ZA2.Squasher", "ZA2.BlueComp"}) r.push_back({id, {}, {1}, 1e-5f});
    for (const char* id : {"ZA2.AdvComp", "ZA2.ThreeBandComp", "ZA2.CompRack", "ZA2.LA2A", "LA2AComp", "Compressor", "ZA2.RedComp",
                           "ZA2.BBEOpticalComp", "ZA2.KeeleyComp", "ZA2.Compressor", "ZA2.BassComp", "BlueComp", "RUVE.NoiseGate",
                           "ZA2.ISPDecimator", "Noisegate", "NoisegateOlvek", "zema.noisegate"}) {
        r.push_back({id, {}, {1}, 1e-5f});
        r.push_back({id, kDynVariant, {1}, 1e-5f, "variant"});
    }
    // Choruses and flangers.
    for (const char* id : {"RUVE.ChorusStereo", "ZA2.BassChorus", "RUVE.AcousticChorus", "Flanger", "ZA2.Flanger", "RUVE.FlangerPro",
                           "ZA2.FlangerPro", "RUVE.EVH117"})
        r.push_back({id, {}, {1, 2}, 1e-5f});
    // Phasers, vibes, rotaries, envelope filters and tremolos.
    for (const char* id : {"Phaser", "RUVE.OrangePhaser", "ZA2.PhaserPro", "RUVE.MutronPhaserII", "UniVibe", "MiniVibe", "Vibrato01",
                           "Leslie01", "ZA2.RotaryRack", "QTron", "MuTron", "RUVE.BassEnvelopeFilter", "RUVE.CE1", "RUVE.SmallClone",
                           "Tremolo", "Tremolator", "ZA2.Tremulator", "RUVE.TremoloStereo", "ZA2.MoogMF103Phaser",
                           "ZA2.MutronPhaserII"})
        r.push_back({id, {}, {1, 2}, 1e-6f});
    r.push_back({"RUVE.UniVibe", {}, {2}, 1e-6f});
    r.push_back({"RUVE.MicroVibe", {}, {1}, 1e-6f});
    for (const char* id : {"ZA2.UniVibe", "ZA2.MicroVibe", "ZA2.VoodooVibeJR"}) r.push_back({id, {}, {1}, 1e-6f});
    // Pedal-designer modulation modules.
    for (const char* id : {"ZemaMod2.Tremolo", "ZemaMod2.Pan", "ZemaMod2.RingMod", "ZemaMod1.Chorus", "ZemaMod1.Flanger",
                           "ZemaMod1.Vibrato", "ZemaMod1.Phaser", "ZemaMod1.Rotary"})
        r.push_back({id, {}, {1, 2}, 1e-5f});
    // Choruses, flangers and the ring modulator at 44.1 kHz after 2 s of silence.
    for (const char* id : {"Flanger", "RUVE.AcousticChorus", "RUVE.BassChorus", "RUVE.CE1", "RUVE.ChorusStereo", "RUVE.EVH117",
                           "RUVE.Flanger", "RUVE.FlangerPro", "RUVE.SmallClone", "ZA2.FlangerPro", "RUVE.StereoChorusRack",
                           "ZA2.TriChorus", "ChorusTaldo", "ChorusAnalog", "Cloner", "ZA2.CE1", "ZA2.SmallClone",
                           "RUVE.MoogRingModulator"})
        r.push_back({id, {}, {2}, 1e-6f, "warm", 44100.f, 88200});
    // Drives and a preamp whose recursive stages run as wavefronts over groups of samples (mono).
    for (const char* id : {"ZA2.SuperBoltV2", "ZA2.FuzzFactory", "RUVE.FuzzFactory", "zemaOne.Preamp"})
        r.push_back({id, {}, {1}, 1e-6f});
    // Octave dividers on a G3 that drops by 20 dB.
    for (const char* id : {"Octave", "BassOctaveEBS"}) r.push_back({id, {}, {1}, 1e-6f, "", 44100.f, 0, Signal::NoteThenQuiet});
    return r;
}

// Noise bursts: loud, then two quiet levels (a gate closes, a compressor releases), per channel.
Channels bursts(int channels, size_t n) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(n));
    std::mt19937 rng(3);
    std::normal_distribution<float> nd(0.f, 0.1f);
    const float levels[] = {1.f, 0.01f, 1.f, 0.0005f};
    for (auto& c : x)
        for (size_t i = 0; i < n; ++i) c[i] = nd(rng) * levels[(i / 2500) % 4];
    return x;
}

Channels note(int channels, size_t n, float rate) {
    Channels x(static_cast<size_t>(channels), fxrig::sineWave(196.0, rate, n, 0.4));
    for (auto& c : x)
        for (size_t i = 8000; i < n; ++i) c[i] *= 0.1f;
    return x;
}

// Made at the row's rate, powered on, past the fade-in (10 ms) and the warm-up; then the knobs.
EffectRig started(const Row& row, int channels) {
    EffectRig rig(row.id, fxrig::Setup{row.rate, channels, true, true, 1e6f});
    rig.powerOn();
    // Small blocks: the fade-in starts on the block after the switch.
    rig.render(Channels(size_t(channels), std::vector<float>(size_t(row.rate * 0.01f) + row.warmUp)), 64);
    rig.apply(row.settings);
    return rig;
}

class BlockSizeTable : public ::testing::TestWithParam<Row> {};

TEST_P(BlockSizeTable, SameSoundForEveryBlockSizeAndInPlace) {
    const Row& row = GetParam();
    for (int ch : row.channels) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.tag << ", " << ch << " channels");
        const Channels x = row.signal == Signal::Bursts ? bursts(ch, 30000) : note(ch, 30000, row.rate);
        const Channels ref = started(row, ch).render(x, 4096);
        ASSERT_TRUE(fxrig::allFinite(ref));
        ASSERT_GT(fxrig::rmsOf(ref[0], 0, ref[0].size()), 1e-3) << "the bursts pass";
        auto expectNear = [&](const Channels& y, const char* what, int block) {
            for (int c = 0; c < ch; ++c)
                for (size_t i = 0; i < x[0].size(); ++i)
                    ASSERT_NEAR(y[size_t(c)][i], ref[size_t(c)][i], row.tol) << what << " block " << block << ", channel " << c << " at " << i;
        };
        for (int block : {1, 16, 64, 512}) expectNear(started(row, ch).render(x, block), "out of place", block);
        // Ragged host blocks, in place.
        expectNear(started(row, ch).render(x, std::vector<int>{1, 7, 17, 37, 64, 128, 333, 4096, 2}, true), "ragged in place", 0);
        // In place is the same computation as out of place.
        const Channels same = started(row, ch).render(x, 4096, true);
        for (int c = 0; c < ch; ++c) ASSERT_EQ(same[size_t(c)], ref[size_t(c)]) << "in place, channel " << c;
    }
}

std::string rowName(const testing::TestParamInfo<Row>& info) {
    std::string s = info.param.id;
    if (*info.param.tag) s += std::string("_") + info.param.tag;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Effects, BlockSizeTable, ::testing::ValuesIn(rows()), rowName);

} // namespace
