#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/EarlyRing.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/ParamFx.h"

// First-generation room reverb: shelved input into an early-reflection ring and the Freeverb
// tank, mixed at fixed levels, a tone shelf, a wet level, plus the dry input.
class RoomReverbBase : public ParamFx {
public:
    enum class Kind { Room, Small, Desktop };
    static constexpr int kNumParams = 5;
    static constexpr float kSmallTapSeconds[EarlyRing::kTaps] = {0.003379f, 0.011723f, 0.01068f,
                                                                 0.00322f, 0.000975f, 0.002358f};

    explicit RoomReverbBase(Kind kind);

    void capability(FxCapability& cap) override { cap.mode = m_kind == Kind::Desktop ? 2 : 1; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    // Probes for tests.
    const revmodel& tank() const { return m_tank; }
    const EarlyRing& early() const { return m_ring; }

protected:
    void onParameter(int index, float value) override;

private:
    void kernel(float** in, float** out, int channels, int n);

    Kind m_kind;
    FiltBiquad m_inShelf[2];
    FiltBiquad m_toneShelf[2];
    FiltBiquad m_earlyShelf;
    // Memories of the input and tone shelves, both channels at once.
    BiquadLanes::Chain<1> m_inChain, m_toneChain;
    EarlyRing m_ring;
    AutoBuffer m_early;
    AutoBuffer m_dry[2];
    AutoBuffer m_shelved[2];
    float m_wet = 0.5f;
    revmodel m_tank;
    const float m_earlyLevel = 0.999f;
    const float m_tankLevel = 0.7f;
};

class FxRevbRoom : public RoomReverbBase {
public:
    FxRevbRoom() : RoomReverbBase(Kind::Room) {}
};

class FxRevbRoomSmall : public RoomReverbBase {
public:
    FxRevbRoomSmall() : RoomReverbBase(Kind::Small) {}
};

class FxRevbZEMA : public RoomReverbBase {
public:
    FxRevbZEMA() : RoomReverbBase(Kind::Desktop) {}
};
