#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/data/tonestack/TonestackData.h"
#include "dsp/framework/LibCommon.h"

// Bass / middle / treble tone stack: the three-band split of GainKnob driven by a built-in
// table of 5 x 5 x 5 knob steps per stack type and sample rate, trilinearly interpolated.
class Tonestack : public LibCommon {
public:
    Tonestack();
    ~Tonestack() override;
    Tonestack(const Tonestack&) = delete;
    Tonestack& operator=(const Tonestack&) = delete;

    static constexpr int kNumTypes = TonestackData::kNumStacks;

    void setType(int type);
    int getType() const { return m_type; }
    void setKnobs(float bass, float middle, float treble);
    const char* getName() const;

    void allocateBuffer(unsigned n);
    void releaseBuffer();
    void process(const float* in, float* out, unsigned n);
    // process()'s mix for one sample at a time, for a loop that runs other stages beside it.
    SplitRun run() const { return m_split.run(); }
    void keep(const SplitRun& r) { m_split.keep(r); }
    // The stage whole, for a two-channel pass.
    SplitPack& pack() { return m_split; }
    // Zeroes the band-split memories.
    void clearState() { m_split.clearState(); }

    const float* getTable() const { return m_table; }
    float getGain(int band) const { return m_split.gain(band); }
    float getC1() const { return m_c1; }
    float getC2() const { return m_c2; }

private:
    void updateParameters();
    void processChunk(const float* in, float* out, int n);

    SplitPack m_split; // the band split, its memories and the band gains
    int m_type = 1;
    float m_bass = 0.f, m_middle = 0.f, m_treble = 0.f;
    float m_c1 = 1.f, m_c2 = 1.f;
    float* m_low = nullptr;
    float* m_mid = nullptr;
    float* m_high = nullptr;
    unsigned m_length = 0;
    const float* m_table = nullptr;
};
