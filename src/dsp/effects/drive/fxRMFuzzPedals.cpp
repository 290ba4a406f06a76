/*
 * One frame holds the whole signal path of three fuzz pedals, which differ in the Voice they pass
 * up and in their knob defaults. The Voice picks corner frequencies, the input stage and the place
 * of the shelf, and the frame reads it in its own constructor. The frame sets no knob defaults, so
 * each pedal's constructor applies them once the frame is built.
 */
#include "dsp/effects/drive/fxRMFuzzPedals.h"

#include "dsp/effects/drive/FuzzTransferCurve.h"
#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/framework/FxRegistry.h"

// The last knob is the output level: index 1 of two knobs, index 2 of three. m_voice is filled
// before onSampleRateChanged() reads it.
RMFuzzFrame::RMFuzzFrame(const Voice& v) : DriveFxBase(v.knobs), m_voice(v), m_levelKnob(v.knobs - 1) {
    m_inputLevel.setType(3);
    m_level.setType(3);
    onSampleRateChanged();
}

void RMFuzzFrame::onSampleRateChanged() {
    using namespace RuveDriveTables;
    setOversampling();
    m_inputHP.setHPF(m_voice.inputHP);
    m_postLP.setLPF(m_voice.postLP);
    m_postHP.setHPF(60.f);
    if (m_voice.gainKnob) {
        // Rates without a table of their own take the 44100 Hz one.
        const float rate = LibCommon::sampleRate;
        m_gainKnob.setKnobData(rate == 48000.f   ? fuzzVol_48
                               : rate == 88200.f ? fuzzVol_88
                               : rate == 96000.f ? fuzzVol_96
                                                 : fuzzVol_44);
    }
}

void RMFuzzFrame::reset() {
    DriveFxBase::reset();
    m_gainKnob.clearState();
    m_gainKnob.snapToTargets();
    m_shelf.clearState();
    m_inputHP.clearState();
    m_postHP.clearState();
    m_postLP.clearState();
    primeFuzzRest(m_postHP);
}

void RMFuzzFrame::applyKnob(int index, float v) {
    // Tested first because on a two-knob pedal index 1 is the level; the shelf branch is reached
    // with three knobs.
    if (index == m_levelKnob) {
        m_level.setKnob(v);
    } else if (index == 0) {
        if (m_voice.gainKnob) m_gainKnob.setKnob(v);
        else m_inputLevel.setKnob(v);
    } else if (index == 1) {
        // Both shelves span -9 dB to +3 dB and are flat at 0.75.
        if (m_voice.tone == Tone::HighShelfBeforeLevel) m_shelf.setHS(12.f * v - 9.f, 1500.f, 0.7f);
        else if (m_voice.tone == Tone::LowShelfAfterLevel) m_shelf.setLS(12.f * v - 9.f, 800.f, 0.7f);
    }
}

void RMFuzzFrame::kernel(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    if (m_voice.gainKnob) m_gainKnob.process(out, out, unsigned(n));
    else m_inputLevel.process(out, out, unsigned(n));
    float* os = upSample(out, n);
    DriveCurves::fuzzTransfer(os, n * m_factor);
    downSample(out, n);
    m_postHP.HPF_Process(out, out, n);
    m_postLP.LPF_Process(out, out, n);
    if (m_voice.tone == Tone::HighShelfBeforeLevel) m_shelf.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
    if (m_voice.tone == Tone::LowShelfAfterLevel) m_shelf.vDSP_process(out, out, n);
    for (int i = 0; i < n; ++i) out[i] *= m_outputGain;
}

// Voice fields in order: knobs, input high-pass, low-pass, gain knob, tone.
fxRMOctavia::fxRMOctavia() : RMFuzzFrame({2, 500.f, 3000.f, false, Tone::None}) {
    applyDefaults({{0, 0.6f}, {1, 0.6f}});
}

// The shelf default of 0.5 gives 12 * 0.5 - 9 = -3 dB on the 1500 Hz high shelf.
fxRMOctaviaClassic::fxRMOctaviaClassic() : RMFuzzFrame({3, 500.f, 3000.f, false, Tone::HighShelfBeforeLevel}) {
    applyDefaults({{0, 0.75f}, {1, 0.5f}, {2, 0.6f}});
}

fxRMVoodooAxe::fxRMVoodooAxe() : RMFuzzFrame({3, 20.f, 1000.f, true, Tone::LowShelfAfterLevel}) {
    applyDefaults({{0, 0.6f}, {1, 0.5f}, {2, 0.6f}});
}

OV_REGISTER_FX(fxRMOctavia);
OV_REGISTER_FX(fxRMOctaviaClassic);
OV_REGISTER_FX(fxRMVoodooAxe);
