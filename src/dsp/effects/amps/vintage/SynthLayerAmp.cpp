#include "dsp/effects/amps/vintage/SynthLayerAmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/framework/FxRegistry.h"

void switchOnNow(FxCommon& fx)
{
    fx.powerOn(true);
    float z[64];
    float* io[1] = {z};
    // The switch waits out a fade, then the input and output fade in over one more each.
    const int total = 4 * (fx.fadeLength() + 1) + 128;
    for (int done = 0; done < total; done += 64) {
        std::fill(z, z + 64, 0.f);
        fx.process(IFxCommon::ProcessParam{1, 64, io, io, io});
    }
    fx.reset();
}

namespace {
// Both channels' output gains and meters on one pass: y = o * amp + what the layer adds at i (+0
// for a resting layer, as its product would add it). The meters run in locals.
template <class AddA, class AddB>
inline void gainsAndMetersPair(float* oa, float* ob, int m, float ampA, float ampB, PeakDetector& ma,
                               PeakDetector& mb, AddA addA, AddB addB)
{
    PeakDetector meterA = ma, meterB = mb;
    for (int i = 0; i < m; ++i) {
        const float ya = oa[i] * ampA + addA(i);
        const float yb = ob[i] * ampB + addB(i);
        oa[i] = ya;
        ob[i] = yb;
        meterA.UpdatePeak(std::fabs(ya));
        meterB.UpdatePeak(std::fabs(yb));
    }
    ma = meterA;
    mb = meterB;
}
} // namespace

LayerMix LayerMix::at(float x)
{
    if (x < 0.5f) return {1.f, 2.f * x};
    const float u = 2.f * (x - 0.5f);
    const float taper = 0.1445363f * u * u * u * u + 0.16335705f * u * u * u + 0.31467932f * u * u + 0.37623838f * u;
    return {2.f * (1.f - x), (float)(1.0 + 1.1885 * (double)taper)};
}

template <class Voice>
SynthLayerAmp<Voice>::SynthLayerAmp()
{
    m_dry.resizeTo(Vintage::kMaxBlock);
    m_layer.resizeTo(Vintage::kMaxBlock);
    switchOnNow(m_core);
    switchOnNow(m_synth);
    switchOnNow(m_comp);
    m_synth.setParameter(0, Voice::kSynth[0]);
    m_synth.setParameter(2, Voice::kSynth[1]);
    m_synth.setParameter(4, Voice::kSynth[2]);
    for (int i = 0; i < 4; ++i) m_comp.setParameter(i, Voice::kComp[i]);
    // The core's rows (texts, lists, switch thresholds) and the three layer knobs.
    const auto coreRows = m_core.paramTable();
    for (int i = 0; i < kKnobs; ++i)
        m_rows[size_t(i)] = i < kCoreKnobs ? coreRows[size_t(i)] : DSPLib::knob(Vintage::kIndexNames[i], 0.f);
    int order = 0;
    for (const auto& [index, value] : Voice::kDefaults) {
        m_rows[size_t(index)].def = value;
        m_rows[size_t(index)].order = order++;
    }
    setTable(m_rows);
    applyDefaults();
    m_meter.SetAttackTime(0.5f);
    m_meter.SetReleaseTime(750.f);
    m_meter.SetAttackJumpLowerValue(0.04f);
    onSampleRateChanged();
}

template <class Voice>
void SynthLayerAmp<Voice>::onSampleRateChanged()
{
    const float rate = LibCommon::sampleRate;
    for (FxCommon* fx : {static_cast<FxCommon*>(&m_core), static_cast<FxCommon*>(&m_synth),
                         static_cast<FxCommon*>(&m_comp)}) {
        fx->setSampleRate(rate);
        fx->fxOnSampleRateChanged();
    }
    m_meter.SetSampleRate(rate);
}

template <class Voice>
void SynthLayerAmp<Voice>::reset()
{
    m_core.reset();
    m_comp.reset();
    m_synth.reset();
    m_meter.reset();
    m_peak.store(0.f, std::memory_order_relaxed);
}

template <class Voice>
void SynthLayerAmp<Voice>::onParameter(int index, float x)
{
    if (index < kCoreKnobs) {
        m_core.setParameter(index, x);
        if (index == Voice::kMaster) m_gate = (double)x < 0.01 ? 0.f : 1.f;
    } else if (index == kMix) {
        m_mix = LayerMix::at(x);
    } else if (index == kTone) {
        m_synth.setParameter(1, x);
    } else if (index == kModulation) {
        m_synth.setParameter(3, x);
    }
}

template <class Voice>
std::wstring SynthLayerAmp<Voice>::getParameterText(int index)
{
    if (index >= 0 && index < kCoreKnobs) return m_core.getParameterText(index);
    if (index == kTone) return m_synth.getParameterText(1);
    if (index == kModulation) return m_synth.getParameterText(3);
    return ParamFx::getParameterText(index);
}

template <class Voice>
std::wstring SynthLayerAmp<Voice>::getParameterText(int index, float value)
{
    if (index < 0 || index >= kKnobs) return ParamFx::getParameterText(index, value);
    // A refused value shows the stored one, as every parameter does.
    if (!DSPLib::conformParam(spec(index), value)) value = param(index);
    if (index < kCoreKnobs) return m_core.getParameterText(index, value);
    if (index == kTone) return m_synth.getParameterText(1, value);
    // The modulation reads "0.0" below 0.01 from a value as from the stored knob.
    if (index == kModulation) return value < 0.01f ? std::wstring(L"0.0") : m_synth.getParameterText(3, value);
    return ParamFx::getParameterText(index, value);
}

template <class Voice>
bool SynthLayerAmp<Voice>::getRealtimeData(int id, void* dst, int size)
{
    if (id != 0 || !dst || size < 4) return false;
    const float peak = m_peak.load(std::memory_order_relaxed);
    std::memcpy(dst, &peak, sizeof peak);
    return true;
}

template <class Voice>
void SynthLayerAmp<Voice>::process(const ProcessParam& p)
{
    processWithFade(p, [&] { run(p.ppIn, p.ppOut, p.iSamples); });
}

template <class Voice>
void SynthLayerAmp<Voice>::process(float** in, float** out, int n)
{
    processWithFade(in, out, n, 1, [&] { run(in, out, n); });
}

template <class Voice>
void SynthLayerAmp<Voice>::synth(int m)
{
    float* dryIo[1] = {m_dry.data};
    float* layerIo[1] = {m_layer.data};
    m_synth.process(ProcessParam{1, m, dryIo, layerIo, dryIo});
}

template <class Voice>
void SynthLayerAmp<Voice>::compress(int m)
{
    float* layerIo[1] = {m_layer.data};
    m_comp.process(layerIo, layerIo, m);
}

template <class Voice>
void SynthLayerAmp<Voice>::layer(float* o, int m)
{
    compress(m);
    const float* layer = m_layer.data;
    const float ampGain = m_mix.amp, synthGain = m_mix.synth * m_gate;
    // The meter in a local: its peak would be stored and reloaded around every write to o.
    PeakDetector meter = m_meter;
    // The meter takes |y| (a sign branch on the signal would be a coin toss per sample; the
    // detector's own magnitude of a magnitude is the same value).
    for (int i = 0; i < m; ++i) {
        o[i] = o[i] * ampGain + layer[i] * synthGain;
        meter.UpdatePeak(std::fabs(o[i]));
    }
    m_meter = meter;
}

template <class Voice>
bool SynthLayerAmp<Voice>::layerAudible()
{
    if (m_mix.synth * m_gate == 0.f) {
        m_resting = true;
        return false;
    }
    if (m_resting) {
        // Its state is from before the rest: start it as a freshly loaded amp would.
        m_synth.reset();
        m_comp.reset();
        m_resting = false;
    }
    return true;
}

template <class Voice>
void SynthLayerAmp<Voice>::coreOnly(float* o, int m)
{
    const float ampGain = m_mix.amp;
    PeakDetector meter = m_meter;
    // + 0 as the silent layer's product would add it (a -0 core sample comes out +0).
    for (int i = 0; i < m; ++i) {
        o[i] = o[i] * ampGain + 0.f;
        meter.UpdatePeak(std::fabs(o[i]));
    }
    m_meter = meter;
}

template <class Voice>
void SynthLayerAmp<Voice>::coreOnlyPair(SynthLayerAmp& a, SynthLayerAmp& b, float* oa, float* ob, int m)
{
    const auto none = [](int) { return 0.f; };
    gainsAndMetersPair(oa, ob, m, a.m_mix.amp, b.m_mix.amp, a.m_meter, b.m_meter, none, none);
}

template <class Voice>
void SynthLayerAmp<Voice>::layerPair(SynthLayerAmp& a, SynthLayerAmp& b, float* oa, float* ob, int m)
{
    // Both compressors on one pass where neither is fading (they are on for good).
    if (a.m_comp.steadyOn() && b.m_comp.steadyOn()) {
        FxBlueCompRuvo::processPair(a.m_comp, b.m_comp, a.m_layer.data, a.m_layer.data, b.m_layer.data, b.m_layer.data, m);
    } else {
        a.compress(m);
        b.compress(m);
    }
    const float* la = a.m_layer.data;
    const float* lb = b.m_layer.data;
    const float synthA = a.m_mix.synth * a.m_gate, synthB = b.m_mix.synth * b.m_gate;
    gainsAndMetersPair(oa, ob, m, a.m_mix.amp, b.m_mix.amp, a.m_meter, b.m_meter,
                       [&](int i) { return la[i] * synthA; }, [&](int i) { return lb[i] * synthB; });
}

template <class Voice>
void SynthLayerAmp<Voice>::run(float** in, float** out, int n)
{
    if (n <= 0 || !in || !out || !in[0] || !out[0]) return;
    float* dry = m_dry.data;
    for (int pos = 0; pos < n; pos += Vintage::kMaxBlock) {
        const int m = std::min(n - pos, Vintage::kMaxBlock);
        // The dry guitar is kept in the amp's own buffer: the core may work in place, and the
        // caller's side buffers belong to the group.
        std::memcpy(dry, in[0] + pos, sizeof(float) * size_t(m));
        float* o = out[0] + pos;
        float* dryIo[1] = {dry};
        float* outIo[1] = {o};
        m_core.process(ProcessParam{1, m, dryIo, outIo, dryIo});
        if (layerAudible()) {
            synth(m);
            layer(o, m);
        } else {
            coreOnly(o, m);
        }
    }
    m_peak.store(m_meter.GetCurrentPeak(), std::memory_order_relaxed);
}

template <class Voice>
bool SynthLayerAmp<Voice>::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs)
{
    auto& other = static_cast<SynthLayerAmp&>(twin);
    const int n = mine.iSamples;
    const auto usable = [](const ProcessParam& p) { return p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]; };
    if (n <= 0 || theirs.iSamples != n || !usable(mine) || !usable(theirs)) return false;
    // The cores are on for good; a core that is not would run its fades alone.
    if (!m_core.steadyOn() || !other.m_core.steadyOn()) return false;
    SynthLayerAmp* const amp[2] = {this, &other};
    const ProcessParam* const io[2] = {&mine, &theirs};
    for (int pos = 0; pos < n; pos += Vintage::kMaxBlock) {
        const int m = std::min(n - pos, Vintage::kMaxBlock);
        for (int k = 0; k < 2; ++k) std::memcpy(amp[k]->m_dry.data, io[k]->ppIn[0] + pos, sizeof(float) * size_t(m));
        // Both cores in one pass, both synths in one pass where they can (on, no fade, on one
        // cell grid), then each compressor and mix.
        Core::runPair(m_core, other.m_core, m_dry.data, mine.ppOut[0] + pos, other.m_dry.data, theirs.ppOut[0] + pos, m);
        const bool audible[2] = {layerAudible(), other.layerAudible()};
        if (!audible[0] && !audible[1]) {
            coreOnlyPair(*this, other, mine.ppOut[0] + pos, theirs.ppOut[0] + pos, m);
            continue;
        }
        if (!audible[0] || !audible[1]) {
            for (int k = 0; k < 2; ++k) {
                float* o = io[k]->ppOut[0] + pos;
                if (audible[k]) {
                    amp[k]->synth(m);
                    amp[k]->layer(o, m);
                } else {
                    amp[k]->coreOnly(o, m);
                }
            }
            continue;
        }
        if (!(m_synth.steadyOn() && other.m_synth.steadyOn() &&
              FxBossSY1Synth::runPair(m_synth, other.m_synth, m_dry.data, m_layer.data, other.m_dry.data, other.m_layer.data, m)))
            for (SynthLayerAmp* a : amp) a->synth(m);
        layerPair(*this, other, mine.ppOut[0] + pos, theirs.ppOut[0] + pos, m);
    }
    for (SynthLayerAmp* a : amp) a->m_peak.store(a->m_meter.GetCurrentPeak(), std::memory_order_relaxed);
    return true;
}

template class SynthLayerAmp<AmpOneLayer>;
template class SynthLayerAmp<ArchonLeadLayer>;
template class SynthLayerAmp<ArchonCleanLayer>;

OV_REGISTER_FX(ampAmpOneWrapper);
OV_REGISTER_FX(ampArchon100LeadWrapper);
OV_REGISTER_FX(ampArchon100CleanWrapper);
