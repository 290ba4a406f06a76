#pragma once
// Synth-layer amps: an amp core on the guitar, a guitar synth on a copy of the same dry signal,
// the synth squeezed by a small compressor, one balance knob between the two and a peak meter
// on the mix. One template; the three models differ in the core, their defaults and the fixed
// synth and compressor settings.
#include <array>
#include <atomic>

#include "dsp/blocks/analysis/PeakDetector.h"
#include "dsp/effects/amps/vintage/ampArchon100.h"
#include "dsp/effects/amps/vintage/ampBluGuitarAmpOneIridium.h"
#include "dsp/effects/dynamics/FxBlueCompRuvo.h"
#include "dsp/effects/synth/FxBossSY1Synth.h"

// Powers an embedded effect on for good: its switch and fade-in run on silence here, then it is
// cleared, so that only its owner's power fade ever acts on the sound.
void switchOnNow(FxCommon& fx);

// Mix knob x: below 0.5 the amp at 1 and the synth at 2x; above, the amp falls to 0 and the
// synth rises along the quartic taper to about 2.1871.
struct LayerMix {
    float amp = 1.f, synth = 0.f;
    static LayerMix at(float x);
};

template <class Voice>
class SynthLayerAmp : public ParamFx {
public:
    using Core = typename Voice::Core;
    static constexpr int kCoreKnobs = Voice::kCoreKnobs;
    static constexpr int kMix = kCoreKnobs, kTone = kCoreKnobs + 1, kModulation = kCoreKnobs + 2;
    static constexpr int kKnobs = kCoreKnobs + 3;

    SynthLayerAmp();

    void process(const ProcessParam& p) override;
    void process(float** in, float** out, int n) override;
    // Both channels' instances: the two cores side by side in one pass, each synth layer alone.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;
    // The core, the compressor, the synth and the meter: a power cycle sounds like a new amp.
    void reset() override;
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    // Id 0: the mix's linear peak (4 bytes).
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    Core& core() { return m_core; }
    LayerMix mix() const { return m_mix; }
    float synthGate() const { return m_gate; }

protected:
    void onParameter(int index, float value) override;

private:
    void run(float** in, float** out, int n);
    // The synth on the dry copy into the layer buffer.
    void synth(int m);
    // The layer's compressor on the layer buffer.
    void compress(int m);
    // The layer's compressor, and the mix with the core's output o (in place).
    void layer(float* o, int m);
    // layer() of two amps, their mixes and meters on one loop.
    static void layerPair(SynthLayerAmp& a, SynthLayerAmp& b, float* oa, float* ob, int m);
    // Whether the layer reaches the output; a layer coming back from rest starts afresh.
    bool layerAudible();
    // The mix and meter of a resting layer: the core's output alone.
    void coreOnly(float* o, int m);
    // coreOnly() of a and b on one pass: their meters' recursions overlap.
    static void coreOnlyPair(SynthLayerAmp& a, SynthLayerAmp& b, float* oa, float* ob, int m);

    std::array<DSPLib::ParamSpec, kKnobs> m_rows{};
    Core m_core;
    PeakDetector m_meter;
    FxBossSY1Synth m_synth;
    FxBlueCompRuvo m_comp;
    LayerMix m_mix;
    float m_gate = 1.f;
    // The synth and its compressor stand still while the mix gives them no gain.
    bool m_resting = false;
    std::atomic<float> m_peak{0.f};
    AutoBuffer m_dry, m_layer;
};

struct AmpOneLayer {
    using Core = ampBluGuitarAmpOneIridium;
    static constexpr int kCoreKnobs = 6, kMaster = 4;
    static constexpr std::pair<int, float> kDefaults[] = {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f},
                                                          {5, 0.3f}, {6, 0.f},  {7, 0.88f}, {8, 0.72f}};
    static constexpr float kSynth[3] = {0.f, 1.f, 0.f}; // mode, level, attack
    static constexpr float kComp[4] = {0.62f, 0.43f, 0.33f, 0.6f};
};
struct ArchonLeadLayer {
    using Core = ampArchon100Lead;
    static constexpr int kCoreKnobs = 8, kMaster = 7;
    static constexpr std::pair<int, float> kDefaults[] = {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f},
                                                          {6, 1.f},  {4, 0.5f}, {5, 0.5f}, {7, 0.5f},
                                                          {8, 0.f},  {9, 0.93f}, {10, 0.39f}};
    static constexpr float kSynth[3] = {0.5f, 1.f, 0.f};
    static constexpr float kComp[4] = {0.48f, 0.57f, 0.26f, 0.69f};
};
struct ArchonCleanLayer {
    using Core = ampArchon100Clean;
    static constexpr int kCoreKnobs = 8, kMaster = 7;
    static constexpr std::pair<int, float> kDefaults[] = {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f},
                                                          {6, 0.f},  {4, 0.5f}, {5, 0.5f}, {7, 0.5f},
                                                          {8, 0.f},  {9, 0.93f}, {10, 0.61f}};
    static constexpr float kSynth[3] = {1.f, 0.6f, 0.36f};
    static constexpr float kComp[4] = {0.48f, 0.6f, 0.6f, 0.56f};
};

using ampAmpOneWrapper = SynthLayerAmp<AmpOneLayer>;
using ampArchon100LeadWrapper = SynthLayerAmp<ArchonLeadLayer>;
using ampArchon100CleanWrapper = SynthLayerAmp<ArchonCleanLayer>;

extern template class SynthLayerAmp<AmpOneLayer>;
extern template class SynthLayerAmp<ArchonLeadLayer>;
extern template class SynthLayerAmp<ArchonCleanLayer>;
