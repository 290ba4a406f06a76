#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/TonestackFirstAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"Channel", L"Treble", L"Middle"};
}

ampDeluxe57::ampDeluxe57() : TonestackFirstAmpBase(4, kNames, 3) {
    setTubeCurve(m_tube1, 1.5488166f, 0.17808f); // +3.8 dB
    setPushPullCurve(m_tube2, 5.4325032f, 0.452f); // +14.7 dB; the rational shape of the output pairs
    // Single-ended, the biased curve rests at a DC level of its own. The DC blockers take it off
    // anyway; taking it off right after the curve keeps the step it makes at power-on out of the
    // sag envelope, so that the sound after a reset does not depend on how long the silence was.
    const float zero = 0.f;
    m_tube2.vDSP_rationalBiasProcess(&zero, &m_rest, 1);
    onSampleRateChanged();
    applyDefaults({{3, 0.5f}, {2, 0.5f}, {1, 0.65f}, {0, 0.f}});
    m_outputGain = 0.707f;
    m_channelGain = 0.5f;
}

void ampDeluxe57::onSampleRateChanged() {
    setOversampling(2);
    m_tonestack.setType(5);
    // The stack's coefficients come from the rate's table: design it again with the inputs it
    // last took, so a channel between 0 and 1 keeps its tone but at the new rate.
    setStack(m_stack[0], m_stack[1], m_stack[2]);
    m_voicing[0].setLS(-3.33f, 198.f, 0.7f);
    m_voicing[1].setPK(-3.1f, 409.f, 0.52f);
    m_voicing[2].setHS(4.67f, 3000.f, 2.f);
    m_channelLP.setLP(0.f, 3500.f, 0.7f);
    m_inputLS.setLS(-7.38f, 130.f, 4.f);
    m_supply.setPowerSupplyHardKnee(0.001f, 0.151f, 0.31622776f, 4.5f); // -10 dB
    m_dcOver.DCBlockSet(0.997f);
    m_dcBase.DCBlockSet(0.997f);
    m_cab.setType(27);
    m_cab.setFirLength(512);
    applyAgain({0, 3, 2, 1});
}

void ampDeluxe57::reset() {
    ClassicAmpBase::reset();
    m_inputLS.clearState();
    m_channelLP.clearState();
}

void ampDeluxe57::setStack(float bass, float middle, float treble) {
    m_stack[0] = bass;
    m_stack[1] = middle;
    m_stack[2] = treble;
    m_tonestack.setKnobs(bass, middle, treble);
}

void ampDeluxe57::applyKnob(int index, float v) {
    if (index == 0) m_channel = v;
    // The bass input is fixed; the chosen channel's volume is the middle input.
    if (m_channel == 0.f) setStack(0.5f, m_value[2], m_value[1]);
    else if (m_channel == 1.f) setStack(0.5f, m_value[3], m_value[1]);
}

void ampDeluxe57::kernel(const float* in, float* out, int n) {
    noteBlockLength(n);
    const int N = n * m_factor;
    m_inputLS.vDSP_process(in, out, n);
    m_tonestack.process(out, out, unsigned(n));
    if (m_channel == 1.f) {
        for (int i = 0; i < n; ++i) out[i] *= m_channelGain;
        m_channelLP.vDSP_process(out, out, n);
    }
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    m_dcOver.DCBlockProcess(os, os, N);
    m_tube2.vDSP_rationalBiasProcess(os, os, N);
    for (int i = 0; i < N; ++i) os[i] -= m_rest;
    downSample(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// kernel() of this amp and of its twin, each on its own samples (n up to DSPLib::kMaxBlockSize):
// the tone stack and both DC blockers each on one loop in two lanes (each lane the block calls'
// arithmetic), the other stages one amp after the other.
bool ampDeluxe57::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampDeluxe57&>(twin);
    if (!canPair(b, mine, theirs)) return false;
    ampDeluxe57* const amp[2] = {this, &b};
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        float* const out[2] = {outA, outB};
        const int N = m * m_factor;
        noteBlockLength(m);
        b.noteBlockLength(m);
        FiltBiquad::vDSP_processPair(m_inputLS, b.m_inputLS, inA, out[0], inB, out[1], m);
        splitPair(m_tonestack, b.m_tonestack, out[0], out[1], m);
        for (int c = 0; c < 2; ++c) {
            ampDeluxe57& x = *amp[c];
            if (x.m_channel == 1.f)
                for (int i = 0; i < m; ++i) out[c][i] *= x.m_channelGain;
        }
        if (m_channel == 1.f && b.m_channel == 1.f) {
            FiltBiquad::vDSP_processPair(m_channelLP, b.m_channelLP, out[0], out[0], out[1], out[1], m);
        } else {
            for (int c = 0; c < 2; ++c)
                if (amp[c]->m_channel == 1.f) amp[c]->m_channelLP.vDSP_process(out[c], out[c], m);
        }
        float* os[2];
        upFirstCurvePair(*this, b, out[0], out[1], m, os[0], os[1]);
        dcPair(m_dcOver, b.m_dcOver, os[0], os[0], os[1], os[1], N);
        if (vexLanes && N % 8 == 0) {
            AudioNonLinearCurve::rationalBiasEightsPair(m_tube2, os[0], m_rest, b.m_tube2, os[1], b.m_rest, N);
        } else {
            for (int c = 0; c < 2; ++c) {
                ampDeluxe57& x = *amp[c];
                x.m_tube2.vDSP_rationalBiasProcess(os[c], os[c], N);
                for (int i = 0; i < N; ++i) os[c][i] -= x.m_rest;
            }
        }
        downSamplePair(*this, b, out[0], out[1], m);
        tailFromDcPair(*this, b, out[0], out[1], m);
    });
    return true;
}

OV_REGISTER_FX(ampDeluxe57);
