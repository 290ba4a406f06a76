#pragma once

#include <cstdint>

namespace wavelanes {
// Generators per group: eight in AVX registers, sixteen where the machine has AVX-512 (the
// storage always holds sixteen).
constexpr int kLanes = 8;
constexpr int kWideLanes = 16;
constexpr int kMaxGroups = 16;
// Up to sixteen generators of one shape, one per lane.
struct Lanes {
    alignas(64) float counter[kWideLanes];
    alignas(64) float smoothRate[kWideLanes];
    alignas(64) float smoothDepth[kWideLanes];
    alignas(64) float smoothDuty[kWideLanes];
    alignas(64) float ramp[kWideLanes];
    alignas(64) float rate[kWideLanes];
    alignas(64) float depth[kWideLanes];
    alignas(64) float duty[kWideLanes];
    alignas(64) float sampleRate[kWideLanes];
    alignas(64) float rampStep[kWideLanes];
    alignas(64) float fixedDuty[kWideLanes];
    alignas(64) float sawRise[kWideLanes];
    alignas(64) float sawFall[kWideLanes];
    int type;
};
// How each group of a call runs (see the kernel), kept while it stays right for later calls.
struct GroupMode {
    unsigned char rate = 0;
    bool depth = false;
};
struct Modes {
    GroupMode mode[kMaxGroups];
    float scale[kMaxGroups];
    bool dutyStill[kMaxGroups];
    // Every lane's duty glide and target above 1e-12 (the glide then needs no landing test).
    bool dutyCalm[kMaxGroups];
    int pairs = 0;
    bool known = false;
    // With the modes: whether every duty glide stands still, how many partners run scaled.
    bool allStill = false;
    int scaled = 0;
    // The groups' shapes in one (the kernel's kinds; -1 unknown), kept until the bank is bound
    // again.
    int kind = -1;
};
} // namespace wavelanes

class WaveBank;

// Oscillator of the synths: ten shapes (periodic and noise) at a frequency and amplitude the
// owner sets once per block. Frequency, amplitude and duty glide sample by sample, so owners may
// change them abruptly. A plain value class: owners hold it by value and call setSampleRate
// (and reset) before the first getVector.
//
// The counter is fractional (the period is fs / rate, not rounded), so the shapes are not the
// LFO's integer-period ones; only the type-name and duty conventions are shared.
class WaveGenerator {
    friend class WaveBank;

public:
    static constexpr int kTypeCount = 10;
    static constexpr int kMaxPinkBands = 10;

    enum Type { Sine, Cosine, Triangle, Square, RoundedSquare, SawUp, SawDown, WhiteNoise, PinkNoise, RandomLevel };

    WaveGenerator();

    void setSampleRate(float rate);
    void onSampleRateChanged();
    void setPinkNoiseFilterBank(float rate);
    // Counter, glides of rate and depth, the square's level and the pink bank start again; the
    // noise source starts its sequence again, so a reset generator renders as a new one.
    void reset();

    void setType(int type);
    void setRate(float hz);
    void setDepth(float amp);
    // x in [0, 1] gives a duty of 0.2 to 0.8.
    void setDuty(float x);

    int getType() const { return m_type; }
    float getRate() const { return m_rate; }
    float getDepth() const { return m_depth; }
    float getDuty() const { return m_duty; }
    const wchar_t* getTypeName() const;
    static const wchar_t* typeName(int type);

    void getVector(float* out, int count);
    // Moves on as getVector(out, count) would without producing the values; false (and nothing
    // done) for the shapes whose values carry state of their own (squares, noises).
    bool advance(int count);
    // Renders `count` generators side by side: outs[g] gets what gens[g]->getVector(outs[g], n)
    // gives, value for value. Generators of one periodic shape run eight at a time in vector
    // registers; any other shape runs on its own.
    static void getVectors(WaveGenerator* const* gens, float* const* outs, int count, int n);
    // sum[i] += voices[v][i] * gains[v] for v = 0 .. count-1 in that order, for each i.
    static void mixInto(float* sum, const float* const* voices, const float* gains, int count, int n);
    float getValue();
    void updateCnt();

    float getSmoothRate() const { return m_smoothRate; }
    float getSmoothDepth() const { return m_smoothDepth; }
    float getCounter() const { return m_counter; }
    int pinkBandCount() const { return m_bands; }
    float pinkNormaliser() const { return m_pinkNorm; }

private:
    // Lanes 0 .. count-1 get gens[k]'s state; spare lanes repeat gens[0] (their values are dropped).
    static void fillLanes(wavelanes::Lanes& l, WaveGenerator* const* gens, int count);
    void takeLane(const wavelanes::Lanes& l, int k);
    void glideAndCount(float* out, int count);
    void glide();
    float period() const;
    // The saws' slopes per hertz of rate: 1 / (duty fs) rising, 1 / ((1 - duty) fs) falling.
    void setSawSlopes();
    float sample(float P);
    // Uniform in [-1, 1).
    float noise();

    int32_t m_type = 0;
    float m_counter = 0.f;
    float m_smoothRate = 1.f;
    float m_smoothDepth = 0.f;
    float m_rate = 1.f;
    float m_depth = 0.f;
    float m_sampleRate = 44100.f;
    float m_smoothDuty = 0.5f;
    float m_duty = 0.5f;
    float m_ramp = 0.f;
    float m_rampStep = 0.f;
    float m_sawRise = 0.f, m_sawFall = 0.f;
    float m_pinkState[kMaxPinkBands] = {};
    float m_pinkCoef[kMaxPinkBands] = {};
    float m_pinkGain[kMaxPinkBands] = {};
    int32_t m_bands = 0;
    float m_pinkNorm = 0.f;
    // Per-instance noise source (no process-wide generator on the audio thread).
    uint32_t m_serial;
    uint32_t m_seed = 0;
};

// A fixed list of generators run side by side with their state kept in vector lanes between
// calls, so a call neither gathers nor scatters it (getVectors does both every time). Values are
// those of getVectors bit for bit. While bound, the generators' counters and glides are only in
// the bank: sync() hands them back (before anyone changes or reads the generators).
class WaveBank {
public:
    static constexpr int kMaxGenerators = wavelanes::kLanes * wavelanes::kMaxGroups;
    // Generators per group of a bank bound from now on: 16 where the machine has AVX-512, else 8
    // (the values are the same; tests narrow it to cover both kernels).
    static int laneWidth;
    static int widestLanes();

    // Takes the generators' state; false (and unbound) when this machine has no lanes or a
    // generator's shape does not run in them: the owner then uses getVectors. With pairs, the
    // list is two halves of partners (for renderMix).
    bool bind(WaveGenerator* const* gens, int count, bool pairs = false);
    bool bound() const { return m_count > 0; }
    // Writes the state back into the generators and unbinds.
    void sync();
    // setRate(rates[g]) and setDepth(depths[g]) of every generator g of the bound list.
    void setTargets(const float* rates, const float* depths);
    // outs[g] gets generator g's next n values.
    void render(float* const* outs, int n);
    // The next n values of a list bound with pairs summed into sum as mixInto does it over
    // generator 0, half, 1, half + 1, ... with gains gainLo (first half) and gainHi (second).
    void renderMix(float* sum, float gainLo, float gainHi, int n);
    // How many partner groups of renderMix's last piece took their partner's rate glide scaled by
    // a power of two (their rates had become exact multiples).
    int scaledPairs() const { return m_scaledPairs; }

private:
    // Whether the partners' depth and duty glides are equal in state and target (renderMix then
    // runs one glide for both).
    void checkShares();

    wavelanes::Lanes m_lanes[wavelanes::kMaxGroups];
    WaveGenerator* m_gens[kMaxGenerators] = {};
    unsigned char m_group[kMaxGenerators] = {}, m_lane[kMaxGenerators] = {};
    int m_first[wavelanes::kMaxGroups] = {}, m_size[wavelanes::kMaxGroups] = {};
    int m_count = 0, m_groups = 0, m_pairs = 0, m_width = wavelanes::kLanes;
    bool m_shareDepth = false, m_shareDuty = false;
    int m_scaledPairs = 0;
    // The groups' modes, found on the first call after the targets were set.
    wavelanes::Modes m_modes;
};
