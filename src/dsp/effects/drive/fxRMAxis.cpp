/*
 * Drives a fixed fuzz curve through a gain knob with a rate-dependent table, and narrows the
 * result to a band before the level taper. Choosing the table belongs to onSampleRateChanged(),
 * which then applies both knobs again so that the gain knob works from the new table.
 */
#include "dsp/effects/drive/fxRMAxis.h"

#include "dsp/effects/drive/FuzzTransferCurve.h"
#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/framework/FxRegistry.h"

fxRMAxis::fxRMAxis() : DriveFxBase(2) {
    m_level.setType(3);
    m_outputGain = 0.3f;
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.6f}});
}

void fxRMAxis::onSampleRateChanged() {
    using namespace RuveDriveTables;
    setOversampling();
    m_inputHP.setHPF(20.f);
    m_postLP.setLPF(1000.f);
    m_postHP.setHPF(60.f);
    // Rates without a table of their own take the 44100 Hz one.
    const float rate = LibCommon::sampleRate;
    // The matches are exact, so 192000 Hz, for example, also gets fuzzVol_44.
    m_gainTable = rate == 48000.f ? fuzzVol_48 : rate == 88200.f ? fuzzVol_88 : rate == 96000.f ? fuzzVol_96 : fuzzVol_44;
    m_gainKnob.setKnobData(m_gainTable);
    applyAgain({0, 1});
}

void fxRMAxis::reset() {
    DriveFxBase::reset();
    m_gainKnob.clearState();
    m_gainKnob.snapToTargets();
    m_inputHP.clearState();
    m_postHP.clearState();
    m_postLP.clearState();
    // Comes after the clears, which would otherwise wipe the resting state it puts into m_postHP.
    primeFuzzRest(m_postHP);
}

void fxRMAxis::applyKnob(int index, float v) {
    if (index == 0) m_gainKnob.setKnob(v);
    else if (index == 1) m_level.setKnob(v);
}

void fxRMAxis::kernel(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    float* os = upSample(out, n);
    DriveCurves::fuzzTransfer(os, n * m_factor);
    downSample(out, n);
    m_postHP.HPF_Process(out, out, n);
    m_postLP.LPF_Process(out, out, n);
    m_level.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] *= m_outputGain;
}

OV_REGISTER_FX(fxRMAxis);
