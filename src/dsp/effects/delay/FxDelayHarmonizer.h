#pragma once
#include "dsp/blocks/pitch/PvPitchShiftWhammy.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <memory>

// Four-voice harmonizing delay: each voice shifts the (mono) input by a diatonic interval of a
// key and scale and delays it on its own line, tapped at one to four quarters of the time; the
// voices are summed into one wet signal and mixed with the dry input.
class FxDelayHarmonizer : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 6.01;
    static constexpr int kNumParams = 20;
    static constexpr int kVoices = 4;
    // The shifters run on chunks of this many samples on a fixed grid, so nothing follows the
    // host block; the wet path is late by one chunk.
    static constexpr int kChunk = 256;

    struct ScaleEntry {
        int index;
        const wchar_t* name;
        int key;
        int scale;
    };
    static const ScaleEntry s_ScaleTypeDatabase[24];

    FxDelayHarmonizer();

    void reset() override;
    void onSampleRateChanged() override;
    void fxOnSampleRateChanged() override;
    void onBpmChanged() override;
    void process(const ProcessParam& p) override;
    void process(float**, float**, int) override {}
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Settled voices in runs along their lines (on); off, every chunk takes the general loop. For
    // tests that compare the two.
    static inline bool s_settledRuns = true;
    // Following voices in one shifter's state take its output instead of running their own
    // (on); off, every shifter runs. For tests that compare the two.
    static inline bool s_mirrorVoices = true;

    // Probes for tests.
    long settledChunks() const { return m_settledChunks; }
    // The voice whose shifter output voice k takes (k itself when it runs its own).
    int shifterSource(int voice) const { return m_lead[voice] < 0 ? voice : m_lead[voice]; }
    float timeSamples() const { return m_fTime; }
    float tapSamples(int voice) const { return m_voice[voice].tap + m_voice[voice].offset; }
    float feedbackGain() const { return m_fFeedback; }
    int interval(int voice) const { return m_voice[voice].interval; }
    int octave(int voice) const { return m_voice[voice].octave; }
    int key() const { return m_iKey; }
    int scale() const { return m_iScale; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

private:
    struct Voice {
        float tap = 0.f, offset = 0.f;
        float delay = 0.f;
        float levelTarget = 0.f, level = 0.f;
        float last = 0.f;
        int write = 0;
        int interval = 0, octave = 0;
        AutoBuffer line;
        AutoBuffer buf;
    };
    bool synced() const { return param(0) >= 0.5f; }
    float timeFor(float v) const;
    void applyHarmony(int voice);
    void runChunk();

    Voice m_voice[kVoices];
    std::unique_ptr<PvPitchShiftWhammy> m_shift[kVoices];
    // The voices see the same input: the first one's analysis of each hop serves the others.
    std::unique_ptr<pv::SharedAnalysis> m_analysis;
    // They are also set to one rate and reset together: one conversion to their internal rate
    // serves them all.
    pv::RateIn m_rateIn;
    void resetShifters();
    // Voices in the same shifter state with the same settings: the later ones follow the first.
    void mirrorShifters();
    // Before voice k's settings change: a voice it follows or that follows it takes the state it
    // would have had, and they part.
    void partShifters(int k);
    bool sameHarmony(int a, int b) const {
        return m_voice[a].interval == m_voice[b].interval && m_voice[a].octave == m_voice[b].octave;
    }
    // The voice whose shifter stands for voice k's (-1: its own); always a voice that runs.
    int m_lead[kVoices] = {-1, -1, -1, -1};
    int m_iLineLen = 0;
    float m_fTime = 0.f;
    float m_fFeedback = 0.f;
    float m_fDryTarget = 1.f, m_fWetTarget = 0.f, m_fDry = 0.f, m_fWet = 0.f;
    int m_iKey = 0, m_iScale = 0;
    AutoBuffer m_in, m_wet;
    int m_iFill = 0;
    long m_settledChunks = 0;
};
