/*
 * Four pedals share one frame built round a rational curve, and each describes itself with a
 * Voice. Two of them add behaviour: fxRMPage1Classic loads a tone table chosen by sample rate, and
 * fxRMVoodoo1 holds its shelf back until the knob is set. The frame's constructor runs the frame's
 * own rate setup, so a pedal with an override has to call it itself.
 */
#include "dsp/effects/drive/fxRMRationalPedals.h"

#include <cmath>

#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/effects/drive/ShredMasterCurve.h"
#include "dsp/framework/FxRegistry.h"

RMRationalFrame::RMRationalFrame(const Voice& v) : DriveFxBase(v.knobs), m_voice(v), m_levelKnob(v.knobs - 1) {
    m_curve.setRational(v.curvePreGain, 1.f, 0.f, 0.5f, -0.14147711f, 0.0011872788f, 0.2602066f, -0.0825595f);
    m_inputLevel.setType(v.inputTaperType);
    m_level.setType(3);
    RMRationalFrame::onSampleRateChanged();
}

void RMRationalFrame::onSampleRateChanged() {
    setOversampling();
    m_inputHP.setHPF(m_voice.inputHP);
    m_lowPass.setLPF(m_voice.lowPass);
    // A fixed pole means the corner follows the rate: about 21 Hz at 44100 Hz, 46 Hz at 96000 Hz.
    m_dcBlock.DCBlockSet(0.997f);
}

void RMRationalFrame::reset() {
    DriveFxBase::reset();
    m_toneKnob.clearState();
    m_toneKnob.snapToTargets();
    m_shelf.clearState();
    for (FiltOnePole* f : {&m_inputHP, &m_lowPass, &m_dcBlock}) f->clearState();
}

void RMRationalFrame::applyKnob(int index, float v) {
    if (index == m_levelKnob) {
        m_level.setKnob(v);
    } else if (index == 0) {
        m_inputLevel.setKnob(v);
    } else if (index == 1) {
        switch (m_voice.tone) {
        case Tone::GainKnob: m_toneKnob.setKnob(v); break;
        // Flat at 2/3; the low shelf below is flat at 0.75.
        case Tone::HighShelf: m_shelf.setHS(18.f * v - 12.f, 1500.f, 0.7f); break;
        case Tone::LowShelf: m_shelf.setLS(12.f * v - 9.f, 800.f, 0.7f); break;
        case Tone::None: break;
        }
    }
}

void RMRationalFrame::kernel(const float* in, float* out, int n) {
    m_inputLevel.process(in, out, unsigned(n));
    m_inputHP.HPF_Process(out, out, n);
    float* os = upSample(out, n);
    // The last argument balances the pre-gain: 1 for a pre-gain of 2, and 2 for a pre-gain of 1,
    // so their product stays at 2.
    ShredMasterCurve::process(m_curve, os, n * m_factor, 2.f / m_voice.curvePreGain);
    downSample(out, n);
    m_dcBlock.DCBlockProcess(out, out, n);
    m_lowPass.LPF_Process(out, out, n);
    if (m_voice.tone == Tone::GainKnob) m_toneKnob.process(out, out, unsigned(n));
    else if (m_voice.tone != Tone::None) m_shelf.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

fxRMPage1Classic::fxRMPage1Classic() : RMRationalFrame({3, 2.f, 500.f, 1000.f, 1, Tone::GainKnob}) {
    // A virtual call in the frame's constructor does not reach this class, so the table is loaded
    // here, before the defaults set the tone knob.
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.5f}, {2, 1.f}});
}

void fxRMPage1Classic::onSampleRateChanged() {
    using namespace RuveDriveTables;
    RMRationalFrame::onSampleRateChanged();
    // Rates without a table of their own (48000 Hz and up) take the 44100 Hz one.
    const float rate = LibCommon::sampleRate;
    m_table = rate == 32000.f ? toneKnobTS9_32 : rate == 22050.f ? toneKnobTS9_22 : toneKnobTS9_44;
    m_toneKnob.setKnobData(m_table);
}

fxRMSpitfire::fxRMSpitfire() : RMRationalFrame({2, 2.f, 200.f, 3000.f, 3, Tone::None}) {
    applyDefaults({{0, 0.6f}, {1, 0.5f}});
}

fxRMVoodoo1::fxRMVoodoo1() : RMRationalFrame({3, 1.f, 100.f, 2500.f, 3, Tone::HighShelf}) {
    // Knob 1 is left out so that m_shelfSet stays false.
    applyDefaults({{0, 0.6f}, {2, 0.5f}});
}

void fxRMVoodoo1::setParameter(int index, float value) {
    // Set before the call below, since applyKnob() ignores knob 1 while the flag is false. A NaN
    // or infinite value leaves the flag as it was.
    if (index == 1 && std::isfinite(value)) m_shelfSet = true;
    RMRationalFrame::setParameter(index, value);
}

void fxRMVoodoo1::applyKnob(int index, float v) {
    // Until knob 1 is set, the undesigned shelf passes the signal (as the knob at 2/3 would).
    if (index == 1 && !m_shelfSet) return;
    RMRationalFrame::applyKnob(index, v);
}

fxRMVoodooBlues::fxRMVoodooBlues() : RMRationalFrame({3, 1.f, 520.f, 723.f, 3, Tone::LowShelf}) {
    applyDefaults({{0, 0.6f}, {1, 0.5f}, {2, 1.f}});
}

OV_REGISTER_FX(fxRMPage1Classic);
OV_REGISTER_FX(fxRMSpitfire);
OV_REGISTER_FX(fxRMVoodoo1);
OV_REGISTER_FX(fxRMVoodooBlues);
