#pragma once
#include "dsp/blocks/analysis/WindowMeter.h"
#include "dsp/effects/pedal/ReverbCore.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The stage after a designed delay pedal's engine: takes the engine's split output (dry at
// input 2c, wet at 2c + 1), ducks the wet signal under a side-chain key, modulates it (chorus,
// flanger, phaser or tremolo), widens it, mixes it with the dry signal and adds the reverb
// core. Meters the wet signal of each channel.
class fxZemaDelayToneStage : public ParamFx {
public:
    static constexpr int kNumParams = 15;
    static constexpr int kLine = 22050;
    enum Type { kChorus = 0, kFlanger, kPhaser, kTremolo };
    enum Shape { kSin = 0, kTriangle, kSquare, kSawUp, kSawDown };

    fxZemaDelayToneStage();
    void reset() override;
    void onSampleRateChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    int inputCount(int channels) const override { return channels <= 2 ? 2 * channels : channels; }
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 || id == 1 ? 4 : 0; }

    float duckGain(int c) const { return m_ch[c].duck; }
    const ReverbCore& reverb() const { return m_reverb; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

private:
    struct Channel {
        float rate = 0.08f, depth = 0.f;
        int counter = 0;
        float line[kLine] = {};
        int write = 0;
        float apIn[4] = {}, apOut[4] = {};
        float phaserFb = 0.f;
        float env = 0.f, duck = 1.f;
        AutoBuffer dry, wetIn, wet;
    };
    float lfo(const Channel& ch) const;
    void modulate(Channel& ch, int c, float dry, float wetIn, float& out);
    void kernel(int n, int C, const float* const* side, float** out);

    int m_iType = kChorus, m_iShape = kSin;
    bool m_bMod = true, m_bDuck = false, m_bNormal = false;
    float m_fModMix = 0.5f, m_fRateTarget = 0.967f, m_fDepthTarget = 0.f, m_fBaseDelay = 0.f;
    float m_fThreshold = 1.f, m_fFloor = 0.1f, m_fDuckCoef = 0.f, m_fRecoverCoef = 0.f;
    float m_fEnvAttack = 0.f, m_fEnvRelease = 0.f;
    float m_fMid = 1.f, m_fSide = 1.f;
    float m_width[kLine] = {};
    int m_iWidthW = 0, m_iWidthDelay = 88;
    Channel m_ch[2];
    WindowMeter m_meter[2];
    ReverbCore m_reverb;
    AutoBuffer m_silence, m_discard[2];
};
