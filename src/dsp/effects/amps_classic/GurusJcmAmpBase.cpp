#include "dsp/effects/amps_classic/GurusJcmAmps.h"

#include "dsp/effects/amps_classic/ClassicLanes.h"

GurusJcmAmpBase::GurusJcmAmpBase(int numKnobs, const wchar_t* const* names, int namedCount, const Voice& v)
    : ClassicAmpBase(numKnobs, names, namedCount), m_voice(v) {
    m_master.setType(3);
}

void GurusJcmAmpBase::onSampleRateChanged() {
    setOversampling(2);
    m_tonestack.setType(1);
    m_supply.setPowerSupplyHardKnee(m_voice.supply[0], m_voice.supply[1], m_voice.supply[2], m_voice.supply[3]);
    m_cab.setType(m_voice.cabType);
    m_cab.setFirLength(m_voice.cabTaps);
    const float rate = LibCommon::sampleRate;
    m_gainKnob.setKnobData(m_voice.gain.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    m_presence.setKnobData(m_voice.presence.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    designFilters();
    if (!m_voice.inputEQ) m_inputHP.setHPF(m_voice.inputHPHz);
    // Frequencies meant at the oversampled rate are given divided by the factor.
    if (m_voice.interLowPass)
        m_interStage.setLP(0.f, float(2500 / m_factor), 0.7f);
    else
        m_interStage.setLS(-8.5f, float(2200 / m_factor), 2.f);
    m_dcOver.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(float(20 / m_factor));
    applyKnobsAgain();
}

inline void GurusJcmAmpBase::inputStage(const float* in, float* out, int n) {
    if (m_voice.inputEQ) {
        cascade({&m_inputEQ[0], &m_inputEQ[1], &m_inputEQ[2]}, in, out, n);
    } else {
        m_inputHP.HPF_Process(in, out, n);
    }
}

float* GurusJcmAmpBase::frontAfterInput(float* out, int n) {
    m_gainKnob.process(out, out, unsigned(n));
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, n * m_factor);
    return os;
}

float* GurusJcmAmpBase::front(const float* in, float* out, int n) {
    inputStage(in, out, n);
    return frontAfterInput(out, n);
}

inline void GurusJcmAmpBase::backBeforeVoicing(float* out, int n) {
    if (m_voice.midPeak) m_midPeak.vDSP_process(out, out, n);
    masterAndSupply(out, n);
}

inline void GurusJcmAmpBase::backAfterVoicing(float* out, int n) {
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

void GurusJcmAmpBase::back(float* out, int n) {
    backBeforeVoicing(out, n);
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    backAfterVoicing(out, n);
}

void GurusJcmAmpBase::kernel(const float* in, float* out, int n) {
    float* os = front(in, out, n);
    const int N = n * m_factor;
    if (m_voice.interLowPass) {
        m_dcOver.DCBlockProcess(os, os, N);
        m_interStage.vDSP_process(os, os, N);
    } else {
        // The DC block and the shelf in one pass, so their recursions overlap; each takes the
        // arithmetic of its own block call (DCBlockProcess, process), so the same bits.
        FiltOnePole::HpRun dc = m_dcOver.hpRun(); // the DC block's memories (x1, y1)
        const float R = m_dcOver.getDcR();
        float dx = dc.x, dy = dc.y;
        FiltBiquad::Run shelf = m_interStage.run();
        for (int i = 0; i < N; ++i) {
            const float xn = os[i];
            dy = xn - dx + R * dy;
            dx = xn;
            os[i] = shelf(dy);
        }
        dc.x = dx;
        dc.y = dy;
        m_dcOver.keep(dc);
        m_interStage.keep(shelf);
    }
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    downSample(out, n);
    if (n <= DSPLib::kMaxBlockSize) {
        // The DC block, the presence knob and the tone stack in one pass, so their recursions
        // overlap; each takes the arithmetic of its own block call, so the same bits.
        FiltOnePole::HpRun dc = m_dcBase.hpRun();
        const float R = m_dcBase.getDcR();
        float dx = dc.x, dy = dc.y;
        SplitRun presence = m_presence.run(), tone = m_tonestack.run();
        for (int i = 0; i < n; ++i) {
            const float xn = out[i];
            dy = xn - dx + R * dy;
            dx = xn;
            out[i] = tone(presence(dy));
        }
        dc.x = dx;
        dc.y = dy;
        m_dcBase.keep(dc);
        m_presence.keep(presence);
        m_tonestack.keep(tone);
    } else {
        m_dcBase.DCBlockProcess(out, out, n);
        m_presence.process(out, out, unsigned(n));
        m_tonestack.process(out, out, unsigned(n));
    }
    back(out, n);
}


// kernel() of a on its samples and of b on its own: the input high-pass with the gain knob and
// both DC-block loops in two lanes (each lane the scalar loop's arithmetic), the biquad cascades
// side by side, the other stages one amp after the other. Run by kernelChunks, already in one
// form, so its loops take none of their own; inline, so that the whole kernel is one body.
inline void GurusJcmAmpBase::kernelPair(GurusJcmAmpBase& a, GurusJcmAmpBase& b, const float* inA, float* outA,
                                        const float* inB, float* outB, int n) {
    if (a.m_voice.inputEQ && b.m_voice.inputEQ) {
        cascadePair({&a.m_inputEQ[0], &a.m_inputEQ[1], &a.m_inputEQ[2]},
                    {&b.m_inputEQ[0], &b.m_inputEQ[1], &b.m_inputEQ[2]}, inA, outA, inB, outB, n);
        ClassicLanes::within::splitPair(a.m_gainKnob, b.m_gainKnob, outA, outB, n);
    } else if (!a.m_voice.inputEQ && !b.m_voice.inputEQ) {
        // The input high-passes and the gain knobs on one loop in two lanes.
        {
            ClassicLanes::SplitPair<GainKnob> gain(a.m_gainKnob, b.m_gainKnob); // its glide step first: a call
            FiltOnePole::HpRun pa = a.m_inputHP.hpRun(), pb = b.m_inputHP.hpRun();
            ClassicLanes::HpLanes hp(pa, pb);
            ClassicLanes::pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return gain(hp(x)); });
            hp.keep(pa, pb);
            a.m_inputHP.keep(pa);
            b.m_inputHP.keep(pb);
            gain.keep();
        }
    } else {
        a.inputStage(inA, outA, n);
        b.inputStage(inB, outB, n);
        ClassicLanes::within::splitPair(a.m_gainKnob, b.m_gainKnob, outA, outB, n);
    }
    float *osA, *osB;
    const int N = upFirstCurvePair(a, b, outA, outB, n, osA, osB);
    if (a.m_voice.interLowPass) {
        // The DC blockers side by side, then the low-passes side by side.
        ClassicLanes::within::dcPair(a.m_dcOver, b.m_dcOver, osA, osA, osB, osB, N);
        FiltBiquad::vDSP_processPair(a.m_interStage, b.m_interStage, osA, osA, osB, osB, N);
    } else {
        {
            FiltOnePole::HpRun pa = a.m_dcOver.hpRun(), pb = b.m_dcOver.hpRun();
            ClassicLanes::DcLanes dc(a.m_dcOver.getDcR(), b.m_dcOver.getDcR(), pa, pb);
            FiltBiquad::Run sa = a.m_interStage.run(), sb = b.m_interStage.run();
            const __m128 b0 = ClassicLanes::lanes(sa.b0, sb.b0), b1 = ClassicLanes::lanes(sa.b1, sb.b1),
                         b2 = ClassicLanes::lanes(sa.b2, sb.b2);
            const __m128d a1 = _mm_setr_pd(sa.a1, sb.a1), a2 = _mm_setr_pd(sa.a2, sb.a2);
            __m128d y1 = _mm_setr_pd(sa.y1, sb.y1), y2 = _mm_setr_pd(sa.y2, sb.y2);
            ClassicLanes::pairLoop(osA, osA, osB, osB, N, [&](__m128 in) {
                const __m128 x = dc(in);
                const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), y1);
                y1 = _mm_sub_pd(_mm_add_pd(y2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
                y2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
                return _mm_cvtpd_ps(y);
            });
            dc.keep(pa, pb);
            a.m_dcOver.keep(pa);
            b.m_dcOver.keep(pb);
            sa.y1 = _mm_cvtsd_f64(y1), sb.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1));
            sa.y2 = _mm_cvtsd_f64(y2), sb.y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
            a.m_interStage.keep(sa);
            b.m_interStage.keep(sb);
        }
    }
    curve4Pair(a.m_tube2, osA, b.m_tube2, osB, N);
    downSamplePair(a, b, outA, outB, n);
    ClassicLanes::within::dcPresenceTonePair(a.m_dcBase, b.m_dcBase, a.m_presence, b.m_presence, a.m_tonestack,
                                             b.m_tonestack, true, true, outA, outB, n);
    if (a.m_voice.midPeak && b.m_voice.midPeak) {
        // backBeforeVoicing with both mid peaks side by side.
        FiltBiquad::vDSP_processPair(a.m_midPeak, b.m_midPeak, outA, outA, outB, outB, n);
        masterAndSupplyPair(a, b, outA, outB, n);
    } else if (!a.m_voice.midPeak && !b.m_voice.midPeak) {
        masterAndSupplyPair(a, b, outA, outB, n); // backBeforeVoicing of each
    } else {
        a.backBeforeVoicing(outA, n);
        b.backBeforeVoicing(outB, n);
    }
    cascadePair({&a.m_voicing[0], &a.m_voicing[1], &a.m_voicing[2]},
                {&b.m_voicing[0], &b.m_voicing[1], &b.m_voicing[2]}, outA, outA, outB, outB, n);
    // backAfterVoicing of each, the two cabinets on one call.
    CabSim::vDSP_firProcessPair(a.m_cab, b.m_cab, outA, outB, unsigned(n));
    a.applyOutputGain(outA, n);
    b.applyOutputGain(outB, n);
}

bool GurusJcmAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<GurusJcmAmpBase&>(twin);
    if (!canPair(b, mine, theirs) || m_voice.interLowPass != b.m_voice.interLowPass) return false;
    ClassicLanes::kernelChunks<&GurusJcmAmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
