/*
 * Adapts reverb engines to the effect interface and binds ids to effect class names. Knob changes
 * arrive by table index and go to the engine's setters, through small overloads where the tanks
 * differ. Inside processWithFade, the tank and FDNverb harnesses cut the host block into pieces of
 * at most kChunk samples, render the wet signal into their own buffers and add it to the input;
 * the spring and FDNReverb harnesses hand their engine the whole block. registerEngineHarnessIds
 * refers to the classes by name, so its strings must match the registrations at the end.
 */
#include "dsp/effects/reverb/ReverbEngineHarness.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cstring>

namespace reverb {

namespace {
// Position in this table is the index onParameter switches on, so reordering one means reordering
// the other.
const DSPLib::ParamSpec kTankParams[] = {DSPLib::knob(L"room", 0.5f), DSPLib::knob(L"damping", 0.5f),
                                         DSPLib::knob(L"wet", 0.33f)};

// Overload resolution picks the helper for each tank at compile time. Both down-sampled tanks
// share the base versions, except where their room curves differ.
void tankRate(revmodel& t, float rate) { t.setSampleRate(int(rate)); }
void tankRate(DnSampleTankBase& t, float rate) {
    // The base ignores a rate outside its range and would keep its old line lengths, hence the
    // clamp.
    t.setSampleRate(std::clamp(int(rate), DnSampleTankBase::kMinRate, DnSampleTankBase::kMaxRate));
}
void tankRoom(revmodel& t, float v) { t.setroomsize(v); }
void tankRoom(RevmodelDnSample& t, float v) { t.setroomsize(v); }
// This curve gives much lower comb feedback than setroomsize: knob 0.5 yields 0.5 * 0.455 + 0.15 =
// 0.3775, against 0.84 there.
void tankRoom(RevmodelStereoDnSample& t, float v) { t.setroomsize_roomMic(v); }
void tankDamp(revmodel& t, float v) { t.setdamp(v); }
// Inverted, so that more damping means a lower cutoff: 0 gives 12000 Hz, 0.5 gives 6500 Hz, 1
// gives 1000 Hz.
void tankDamp(DnSampleTankBase& t, float v) { t.setdampf0(1000.f + 11000.f * (1.f - v)); }
void tankSetup(revmodel&) {}
void tankSetup(RevmodelDnSample& t) { t.setPseudoStereo(0.f); }
void tankSetup(RevmodelStereoDnSample&) {}
} // namespace

template <class Tank>
TankHarness<Tank>::TankHarness() : ParamFx(kTankParams) {
    for (auto& b : m_wet) b.resizeTo(reverb::kChunk);
    tankSetup(m_tank);
    // Must precede applyDefaults: setdampf0 derives its coefficient from the rate in force when it
    // is called.
    onSampleRateChanged();
    applyDefaults();
}

template <class Tank>
void TankHarness<Tank>::onParameter(int index, float v) {
    switch (index) {
    case 0: tankRoom(m_tank, v); break;
    case 1: tankDamp(m_tank, v); break;
    case 2: m_tank.setwet(v); break;
    default: break;
    }
}

template <class Tank>
void TankHarness<Tank>::onSampleRateChanged() {
    tankRate(m_tank, dspRate());
    m_tank.mute();
}

template <class Tank>
void TankHarness<Tank>::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = std::min(p.iChannels, 2);
        if (c <= 0) return;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int n = std::min(reverb::kChunk, p.iSamples - pos);
            // With one channel c - 1 is 0, so both pointers name channel 0; the c <= 0 return
            // above keeps the index from going negative.
            float* in[2] = {p.ppIn[0] + pos, p.ppIn[c - 1] + pos};
            float* wet[2] = {m_wet[0].data, m_wet[1].data};
            // Rendering to m_wet rather than ppOut keeps the dry input intact for the sum below,
            // even when the host processes in place.
            m_tank.vDSP_process(in, wet, c, n);
            for (int ch = 0; ch < c; ++ch) {
                float* o = p.ppOut[ch] + pos;
                const float* x = p.ppIn[ch] + pos;
                for (int i = 0; i < n; ++i) o[i] = x[i] + reverb::flush(wet[ch][i]);
            }
        }
    });
}

void SpringEngineHarness::process(const ProcessParam& p) {
    // The qualified name bypasses virtual dispatch; a plain process(p) would call this override
    // again without end.
    processWithFade(p, [&] { springrevb::process(p); });
}

namespace {
// onParameter adds 2 to the index, so these four knobs drive network parameters 2 to 5 in this
// order.
const DSPLib::ParamSpec kNetParams[] = {DSPLib::knob(L"feedback", 0.5f), DSPLib::knob(L"low decay", 0.3f),
                                        DSPLib::knob(L"high decay", 0.1f), DSPLib::knob(L"crossover", 0.4f)};
// Offset by 21 in onParameter: low decay is engine parameter 21, pre-delay 25.
const DSPLib::ParamSpec kRackNetParams[] = {DSPLib::knob(L"low decay", 0.3f), DSPLib::knob(L"high decay", 0.2f),
                                            DSPLib::knob(L"crossover", 0.5f), DSPLib::knob(L"mix", 0.3f),
                                            DSPLib::knob(L"pre-delay", 0.1f)};
} // namespace

FDNReverbHarness::FDNReverbHarness() : ParamFx(kRackNetParams) { applyDefaults(); }

FDNverbHarness::FDNverbHarness() : ParamFx(kNetParams) {
    for (auto& b : m_wet) b.resizeTo(reverb::kChunk);
    onSampleRateChanged();
    applyDefaults();
}

void FDNverbHarness::onSampleRateChanged() {
    m_net.setSampleRate(dspRate());
    m_net.setParameter(0, 0.f);
}

void FDNverbHarness::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = std::min(p.iChannels, 2);
        if (c <= 0) return;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int n = std::min(reverb::kChunk, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.ppIn[c - 1] + pos};
            float* wet[2] = {m_wet[0].data, m_wet[1].data};
            // Takes two channels even for mono input; wet[1] is then rendered but not mixed.
            m_net.process_stereo(in, wet, n);
            for (int ch = 0; ch < c; ++ch) {
                float* o = p.ppOut[ch] + pos;
                const float* x = p.ppIn[ch] + pos;
                for (int i = 0; i < n; ++i) o[i] = x[i] + wet[ch][i];
            }
        }
    });
}

void FDNReverbHarness::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels <= 0) return;
        float* in[1] = {p.ppIn[0]};
        float* out[1] = {p.ppOut[0]};
        m_engine.vDSP_process(in, out, p.iSamples);
        for (int ch = 1; ch < p.iChannels; ++ch) std::memcpy(p.ppOut[ch], p.ppOut[0], sizeof(float) * size_t(p.iSamples));
    });
}

using RevmodelHarness = TankHarness<revmodel>;
using DnTankHarness = TankHarness<RevmodelDnSample>;
using StereoDnTankHarness = TankHarness<RevmodelStereoDnSample>;

const char* const kEngineHarnessIds[9] = {"Engine.revmodel",        "Engine.RevmodelDnSample", "Engine.RevmodelStereoDnSample",
                                          "Engine.springrevb",     "Engine.HDRoom",           "Engine.FDNverb",
                                          "Engine.FDNReverb",      "Engine.DigitalSpring",    "Engine.65Spring"};

bool registerEngineHarnessIds() {
    // The static initializer runs once, and later calls return the stored result. The && chain
    // stops at the first failure, leaving the ids after it unregistered.
    static const bool done = DSPLib::registerExtraFxId(kEngineHarnessIds[0], "RevmodelHarness") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[1], "DnTankHarness") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[2], "StereoDnTankHarness") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[3], "SpringEngineHarness") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[4], "FxFreeverbRoomStereoDnSample") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[5], "FDNverbHarness") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[6], "FDNReverbHarness") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[7], "FxDigitalSpringReverb") &&
                             DSPLib::registerExtraFxId(kEngineHarnessIds[8], "Fx65SpringReverb");
    return done;
}

} // namespace reverb

using namespace reverb;
OV_REGISTER_FX(RevmodelHarness);
OV_REGISTER_FX(DnTankHarness);
OV_REGISTER_FX(StereoDnTankHarness);
OV_REGISTER_FX(SpringEngineHarness);
OV_REGISTER_FX(FxFreeverbRoomStereoDnSample);
OV_REGISTER_FX(FDNverbHarness);
OV_REGISTER_FX(FDNReverbHarness);
