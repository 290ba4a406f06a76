#include "dsp/effects/amps_classic/GurusJcmAmps.h"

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

void GurusJcmAmpBase::kernel(const float* in, float* out, int n) {
    if (m_voice.inputEQ) {
        cascade({&m_inputEQ[0], &m_inputEQ[1], &m_inputEQ[2]}, in, out, n);
    } else {
        m_inputHP.HPF_Process(in, out, n);
    }
    m_gainKnob.process(out, out, unsigned(n));
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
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
    if (m_voice.midPeak) m_midPeak.vDSP_process(out, out, n);
    m_master.process(out, out, unsigned(n));
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}
