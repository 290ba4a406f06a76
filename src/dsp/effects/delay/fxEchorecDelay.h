#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/analysis/WindowMeter.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>
#include <memory>

// Four equally spaced playback heads per channel with head patterns, the echo modes "ECHO",
// "REP" and "SWELL", and left/right settings that can be edited apart or linked.
class fxEchorecDelay : public ParamFx {
public:
    using TapeDelayLine = DelayFx::TapeDelayLine;
    static constexpr int kNumKnobs = 22;
    static constexpr int kHeads = 4;

    fxEchorecDelay();

    // A rate change re-applies what depends on the rate, and the set of knobs the link mode
    // shows, rather than every knob in table order: the linked and the per-channel knobs act
    // on the same channels.
    void fxOnSampleRateChanged() override { FxCommon::fxOnSampleRateChanged(); }
    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // Probes for owners and tests.
    float headTarget(int channel, int head) const { return m_ch[channel].lines[head]->targetDelay; }
    float lineFeedback(int channel) const { return m_ch[channel].lines[0]->feedback; }
    bool headOn(int channel, int head) const { return m_ch[channel].headOn[head] != 0; }
    int lineLength() const { return m_ch[0].lines[0]->length(); }
    int linkMode() const { return m_iLink; }

protected:
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    struct Channel {
        float recGain = 0.f, recTarget = 0.f;
        float level = 0.f, levelTarget = 0.f;
        float modLo = 8.82f, modHi = 22.05f;
        FiltOnePole inHP;
        AudioNonLinearCurve sat;
        FiltBiquad lowShelf, highShelf, presence;
        BiquadLanes::Memory shelfMemory[2]; // of the two shelves, run as one chain
        BiquadLanes::Memory presenceMemory;
        AutoBuffer echo;
        std::unique_ptr<TapeDelayLine> lines[kHeads];
        AutoBuffer heads[kHeads];
        AutoBuffer work;
        int headOn[kHeads] = {0, 0, 0, 1};
        float feedback = 0.f;
        DelayFx::WobbleRandom random;
    };

    void applyKnob(int index, float v);
    void applyFeedback(Channel& ch, float v);
    void applyTone(Channel& ch, float v);
    void applyTime();
    void applyPattern();
    void reapplyFeedback();
    void placeHeads();
    void reapplyTone();
    float effective(float v) const { return m_iEchoMode == 0 ? 0.f : v; }
    float echoMs(float v) const;
    // A chunk in stages, each over both channels: the recording path, the presence peak (the
    // channels in two lanes), the heads and their sum, the shelves (two lanes), the level.
    void record(Channel& ch, const float* x, int n);
    void replay(Channel& ch, int n);
    // replay of both channels, their heads run together.
    void replayPair(int n);
    void mixHeads(Channel& ch, int n);
    void kernel(const ProcessParam& p, int pos, int n);

    Channel m_ch[2];
    int m_iLink = 2;
    float m_fSyncFrac = 0.f;
    int m_iNoteType = 0;
    int m_iPattern = 0;
    int m_iEchoMode = 1;
    int m_iWobbleCount = 0;
    WindowMeter m_meter{1e-5f};
};
