#pragma once
#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/mastering/MasteringCommon.h"
#include "dsp/effects/reverb/EarlyRing.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/ParamFx.h"

#include <vector>

// Mastering reverb, one channel per instance: a gliding pre-delay, the six-tap early ring with
// its darkening shelf, the Freeverb tank with its own shelf, low- and high-pass on the wet
// signal and a dry/wet mix. Three room types set the tank's ranges, its wet gain and the shelves.
// Meters 12 (dry) and 13 (wet) are peaks in dB, reset when read.
class fxReverbMS : public ParamFx {
public:
    static constexpr int kParams = 14;
    // The pre-delay line keeps its 44.1 kHz length (120 ms) and holds 120 ms at higher rates.
    static constexpr double kLineSeconds = 5292.0 / 44100.0;

    fxReverbMS();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id == 12 || id == 13) ? 4 : 0; }
    void capability(FxCapability& cap) override { cap.mode = 1; }

    // Probes for tests.
    const revmodel& engine() const { return m_engine; }
    int roomType() const { return m_roomType; }
    float currentDelay() const { return m_curDelay; }
    float targetDelay() const { return m_targetDelay; }
    int lineLength() const { return m_lineLength; }
    float earlyGain() const { return m_earlyGain; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    void apply(int index, float v);
    void applyRoomType(int type);
    void applyDamping();
    void applyRoom();
    void setLineForRate();
    void kernel(const float* in, float* out, int n);

    // Pre-delay line.
    std::vector<float> m_line;
    int m_lineLength = 5292;
    int m_write = 0;
    float m_curDelay = 0.f;
    float m_targetDelay = 0.f;

    EarlyRing m_early;
    revmodel m_engine;
    FiltBiquad m_earlyShelf, m_tailShelf, m_lowPass, m_highPass;
    // The pass filters jump across the range with their knobs, the shelves with the room type.
    BiquadJumpFade m_earlyShelfFade{BiquadJumpFade::Path::Scalar}, m_tailShelfFade{BiquadJumpFade::Path::Scalar},
        m_lowPassFade{BiquadJumpFade::Path::Scalar}, m_highPassFade{BiquadJumpFade::Path::Scalar};

    int m_roomType = 2;
    int m_appliedType = 2; // the last type in the list that was applied
    float m_roomMin = 0.8f, m_roomMax = 0.96f;
    float m_dampMax = 0.95f, m_dampMin = 0.5f;
    float m_tailGain = 0.7f;
    float m_outGain = 1.f;
    float m_dry = 0.5f, m_wet = 0.5f;
    float m_earlyGain = 1.f;
    bool m_wetOnly = false;

    std::vector<float> m_dryCopy, m_x, m_e, m_y;
    Mastering::ResetPeak m_dryPeak, m_wetPeak;
};
