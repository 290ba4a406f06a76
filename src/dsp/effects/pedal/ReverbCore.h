#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/reverb/EarlyRing.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The small reverb after the delay tone stage's mix: fixed early reflections and a Freeverb
// tank in four room voicings, added to the unchanged input. Owned by value; not an effect of its
// own. Knobs: 0 mix, 1 tone, 2 decay, 3 room (0.3, 0.4, 0.6, 0.7: the voicing is int(10 x); a
// value between voicings acts as the default room 0.6).
class ReverbCore : public ParamFx {
public:
    static constexpr int kNumParams = 4;

    ReverbCore();
    // Takes the owner's rate and designs everything again at it.
    void setSampleRate(float rate) override;
    // Starts the reverb afresh: reflections, tail, filters; the mix stands at its target.
    void reset() override;
    // in may be out. One or two channels; any other count passes the input through.
    void process(float** in, float** out, int frames, int channels);
    // Whether it still adds anything (its mix has not yet faded to nothing).
    bool audible() const { return m_fMixTarget > 0.f || m_fMix > 1e-7f; }

    float roomSize() const { return m_fRoomMin + (m_fRoomMax - m_fRoomMin) * m_fDecay; }
    int roomType() const { return m_iType; }

protected:
    void onParameter(int index, float x) override;

private:
    void loadRoom(int t);
    void block(float** in, float** out, int n, int channels);

    FiltBiquad m_revShelf[2], m_earlyShelf, m_tone[2];
    // The memories of m_revShelf and m_tone, which run with the two channels in two lanes.
    BiquadLanes::Memory m_shelfMemory[2], m_toneMemory[2];
    FiltOnePole m_dc[2];
    EarlyRing m_ring;
    AutoBuffer m_early, m_dry[2];
    float m_fMix = 0.f, m_fMixTarget = 0.5f;
    float m_fToneHz = 4250.f;
    int m_iType = 6;
    revmodel m_tank;
    float m_fDecay = 0.5f, m_fRoomMin = 0.75f, m_fRoomMax = 0.85f;
    float m_fEarlyGain = 0.899f, m_fRevGain = 0.899f;
};
