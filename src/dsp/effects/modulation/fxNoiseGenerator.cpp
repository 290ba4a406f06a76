/*
 * Lays synthetic record noise over a mono signal: hiss, two looped backgrounds and three kinds of
 * click are made chunk by chunk, summed, scaled by a gliding level and added to the input. Only
 * the crackle listens to the input, through an envelope that is turned into click spacing and
 * loudness each time 256 samples have passed. The place in that pass is carried from call to call.
 * Loops and clicks advance at their tables' own rates, and rate bridges bring them to the host's.
 */
#include "dsp/effects/modulation/fxNoiseGenerator.h"

#include "dsp/effects/modulation/NoiseTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f)};
const float* const kLowTables[4] = {noisetables::low_table1, noisetables::low_table2, noisetables::low_table3,
                                    noisetables::low_table4};
const float* const kHighTables[4] = {noisetables::high_table1, noisetables::high_table2, noisetables::high_table3,
                                     noisetables::high_table4};
const float* const kClicks[3] = {noisetables::crackle_table1, noisetables::crackle_table2, noisetables::crackle_table3};
constexpr float kCrackleRate = 44100.f;

} // namespace

fxNoiseGenerator::fxNoiseGenerator() : ParamFx(kParams) {
    // A fixed default: two generators with equal settings sound the same in any order of
    // construction; owners of several give each its own seed.
    setSeed(1);
    m_envelope = 0.f;
    applyDefaults();
    onSampleRateChanged();
}

void fxNoiseGenerator::setSeed(uint32_t seed) {
    m_seed = seed;
    // Seed 1 gives the sources 4, 5 and 6, seed 2 gives 7, 8 and 9, so neighbouring seeds share no
    // source seed.
    for (uint32_t k = 0; k < 3; ++k) m_rng[k].setSeed(seed * 3u + k + 1u);
}

void fxNoiseGenerator::onParameter(int index, float v) {
    if (index == 0) {
        m_levelTarget = std::pow(10.f, (15.f * v - 3.f) / 20.f);
    } else if (index == 1) {
        // The polynomial bends the knob towards the low end: 0 gives -40 dB, 0.5 gives p = 0.296
        // and so -28.15 dB, 1 gives about -0.05 dB.
        const float p = 0.37623838f * v + 0.31467932f * v * v + 0.16335705f * v * v * v + 0.1445363f * v * v * v * v;
        m_threshold = float(double(p) * 40.0 - 40.0);
    }
}

// k counts from 1, the arrays from 0. The bridge keeps its state, so resampling runs on across the
// change of table.
void fxNoiseGenerator::selectLow(int k) {
    m_low.number = k;
    m_low.table = kLowTables[k - 1];
    m_low.length = noisetables::kLowUsed[k - 1];
    m_low.pos = 0;
}

void fxNoiseGenerator::selectHigh(int k) {
    m_high.number = k;
    m_high.table = kHighTables[k - 1];
    m_high.length = noisetables::kHighUsed;
    m_high.pos = 0;
}

// Leaves envelope, level and random sources alone; both callers reseed afterwards, or the noise
// would not repeat.
void fxNoiseGenerator::restart() {
    const float fs = LibCommon::sampleRate;
    // The cap keeps the corner below half the sample rate: a 16000 Hz host gets 7200 Hz.
    m_hiss.setHP(0.f, std::min(10000.f, 0.45f * fs), 0.7f);
    m_backEq.setPK(4.5f, 1000.f, 0.7f);
    m_hiss.clearState();
    m_backEq.clearState();
    for (int k = 0; k < 3; ++k) {
        m_pos[k] = m_count[k] = m_active[k] = 0;
        m_interval[k] = k == 0 ? 3.f : 1.f;
        m_intervalMax[k] = k == 0 ? 3.f : 1.f;
        m_intervalMin[k] = k == 0 ? 1.f : 0.f;
    }
    m_amp[1] = 0.06f;
    m_amp[2] = 0.07f;
    selectLow(1);
    selectHigh(1);
    m_low.bridge.setRates(fs, noisetables::kLowRate);
    m_high.bridge.setRates(fs, noisetables::kHighRate);
    m_crackleBridge.setRates(fs, kCrackleRate);
    m_low.bridge.clear();
    m_high.bridge.clear();
    m_crackleBridge.clear();
    m_lowTaken = m_highTaken = 0;
    m_phase = 0;
}

// A rate change restarts the loops, the crackle timing and the random sequence, so the
// generator sounds as one built at the new rate.
void fxNoiseGenerator::onSampleRateChanged() {
    restart();
    setSeed(m_seed);
}

void fxNoiseGenerator::reset() {
    restart();
    m_envelope = 0.f;
    m_level = m_levelTarget;
    setSeed(m_seed);
}

void fxNoiseGenerator::addWhiteNoise(int n) {
    for (int i = 0; i < n; ++i) m_white[i] = (2.f * rnd(0) - 1.f) * 0.002f;
    m_hiss.process(m_white, m_white, n);
}

// The stream position sets how many loop samples each chunk takes, so the loop keeps its rate
// whatever the block size; a chunk that takes none keeps restoring between the last two.
void fxNoiseGenerator::runLoop(Loop& loop, bool low, int n) {
    const int m = loop.bridge.down(m_zero, n, m_scratch); // counts only
    for (int i = 0; i < m; ++i) {
        m_src[i] = loop.table[loop.pos];
        if (++loop.pos >= loop.length) {
            int k;
            do {
                // Rounding 1 to 4 makes the end tables half as likely as the middle ones. Drawing
                // again until the number differs keeps a table from following itself.
                k = int(std::round(3.f * rnd(1) + 1.f));
            } while (k == loop.number);
            if (low)
                selectLow(k);
            else
                selectHigh(k);
        }
    }
    (low ? m_lowTaken : m_highTaken) += m;
    loop.bridge.up(m_src, m, m_sum, n);
    for (int i = 0; i < n; ++i) m_back[i] += 4.f * m_sum[i];
}

void fxNoiseGenerator::addLowBackNoise(int n) { runLoop(m_low, true, n); }
void fxNoiseGenerator::addHighBackNoise(int n) { runLoop(m_high, false, n); }

void fxNoiseGenerator::addCrackleNoise(int n) {
    // At the clicks' own rate the bridge is skipped and the samples are copied as they are.
    const bool direct = LibCommon::sampleRate == kCrackleRate;
    const int m = direct ? n : m_crackleBridge.down(m_zero, n, m_scratch);
    for (int i = 0; i < m; ++i) {
        float w = 0.f;
        // Intervals in seconds of the clicks' own rate, the same time at every host rate.
        for (int k = 0; k < 3; ++k)
            if (float(m_count[k]) > m_interval[k] * kCrackleRate) {
                // A click still sounding plays on, only its count starts over, so intervals run
                // from trigger to trigger.
                m_active[k] = 1;
                m_count[k] = 0;
            }
        for (int k = 0; k < 3; ++k) {
            if (!m_active[k]) continue;
            const float r = rnd(2);
            const int last = noisetables::kCrackleLast[k];
            if (m_pos[k] > last) {
                m_active[k] = 0;
                // The next click of this kind starts at a random place in its table. Its new
                // interval is drawn here, so changed limits wait until a click ends.
                m_pos[k] = int(std::floor(r * float(last)));
                m_interval[k] = (m_intervalMax[k] - m_intervalMin[k]) * rnd(2) + m_intervalMin[k];
            } else {
                // r is drawn anew for every sample, so the table shapes noise and does not play
                // back as recorded.
                w += r * m_amp[k] * kClicks[k][m_pos[k]];
                ++m_pos[k];
            }
        }
        for (int k = 0; k < 3; ++k) ++m_count[k];
        m_src[i] = w;
    }
    if (direct)
        std::memcpy(m_crackle, m_src, sizeof(float) * size_t(n));
    else
        m_crackleBridge.up(m_src, m, m_crackle, n);
}

void fxNoiseGenerator::crackle_dynamic_control(const float* in, int n) {
    const float fs = LibCommon::sampleRate;
    const double rel = std::exp(-1.0 / double(0.02f * fs));
    const double att = std::exp(-1.0 / double(0.005f * fs));
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(in[i]);
        // The 20 ms release acts on every sample, also while the 5 ms attack pulls up. A constant
        // input of 1 therefore settles near 0.8.
        m_envelope = float(double(m_envelope) - double(m_envelope) * (1.0 - rel));
        if (m_envelope < a) m_envelope = float(double(m_envelope) + double(a - m_envelope) * (1.0 - att));
    }
}

void fxNoiseGenerator::applyControl() {
    // The floor keeps log10 away from zero when the input is silent.
    const double level = m_envelope < 0.00001f ? -100.0 : 20.0 * std::log10(double(m_envelope));
    const double excess = double(m_threshold) > level ? 0.0 : level - double(m_threshold);
    // Spacing shrinks by half a dB per dB above the threshold, down to -30 dB, while loudness
    // grows dB for dB up to 20. An excess of 20 dB gives scale 0.316 and gain 10: the first kind's
    // longest interval falls from 3 s to 0.95 s and m_amp[1] rises to 0.6. m_amp[0] is not
    // touched, so that kind only changes its spacing.
    const double scale = std::pow(10.0, std::max(-0.5 * excess, -30.0) / 20.0);
    const double gain = std::pow(10.0, std::min(excess, 20.0) / 20.0);
    m_intervalMax[0] = float(3.0 * scale);
    m_intervalMax[1] = m_intervalMax[2] = float(scale);
    m_amp[1] = float(0.06 * gain);
    m_amp[2] = float(0.07 * gain);
}

void fxNoiseGenerator::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        processDirect(p.ppIn[0], p.ppOut[0], p.iSamples);
    });
}

void fxNoiseGenerator::processDirect(const float* src, float* dst, int total) {
    for (int pos = 0; pos < total;) {
        // Stops at the end of the pass: with blocks of 100, the third is split into 56 and 44.
        const int n = std::min(kChunk - m_phase, total - pos);
        const float* in = src + pos;
        float* out = dst + pos;
        std::fill(m_back, m_back + n, 0.f);
        addWhiteNoise(n);
        addLowBackNoise(n);
        addHighBackNoise(n);
        m_backEq.process(m_back, m_back, n);
        addCrackleNoise(n);
        // Must read the input before the loop below writes the output, since both may be the same
        // buffer.
        crackle_dynamic_control(in, n);
        for (int i = 0; i < n; ++i) {
            // The step is per sample: after 100 samples about 37% of the gap is left.
            m_level += (m_levelTarget - m_level) * 0.01f;
            out[i] = m_level * (m_back[i] + m_white[i] + m_crackle[i]) + in[i];
        }
        m_phase = (m_phase + n) % kChunk;
        if (m_phase == 0) applyControl();
        pos += n;
    }
}
