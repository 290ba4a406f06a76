/*
 * The input is kept aside, high-passed and amplified; a copy goes through the pitch shifter and is
 * mixed back before the oversampled fuzz curve, so both are distorted together. After filtering,
 * the result is blended with the kept input, and the output level scales that blend. The blend and
 * octave knobs only set targets, which kernel approaches sample by sample. Filter, shifter and
 * queue state carries over from block to block until reset or a rate change clears it.
 */
#include "dsp/effects/drive/fxZvexFuzzFactory.h"

#include <cstring>

#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/effects/drive/FuzzTransferCurve.h"
#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

fxZvexFuzzFactory::fxZvexFuzzFactory() : DriveFxBase(5) {
    // Both scratch buffers hold kMaxBlockSize samples, so kernel must not be given a longer block.
    m_octave.resizeTo(DSPLib::kMaxBlockSize);
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    onSampleRateChanged();
    m_level.setType(3);
    applyDefaults({{1, 0.6f}, {0, 0.6f}, {2, 0.5f}, {3, 1.f}, {4, 0.5f}});
}

void fxZvexFuzzFactory::onSampleRateChanged() {
    using namespace RuveDriveTables;
    setOversampling();
    m_inputHP.setHPF(20.f);
    m_postHP.setHPF(60.f);
    m_postLP.setLPF(3000.f);
    m_shifter.setSampleRate(LibCommon::sampleRate);
    m_shifter.reset();
    m_shifter.setSemitone(12.f);
    clearQueue();
    m_octaveLP.setLP(0.f, 3000.f, 0.7f);
    m_octaveHP.setHP(0.f, 150.f, 0.7f);
    // Rates without a table of their own take the 44100 Hz one.
    const float rate = LibCommon::sampleRate;
    // The match is exact: a rate such as 16000 Hz falls through to the last table.
    m_gainTable = rate == 32000.f   ? fuzzVol_32
                  : rate == 22050.f ? fuzzVol_22
                  : rate == 48000.f ? fuzzVol_48
                  : rate == 88200.f ? fuzzVol_88
                  : rate == 96000.f ? fuzzVol_96
                                    : fuzzVol_44;
    m_gainKnob.setKnobData(m_gainTable);
}

void fxZvexFuzzFactory::reset() {
    DriveFxBase::reset();
    m_gainKnob.clearState();
    // The gain jumps to its knob value here, so the first block after a reset does not glide.
    m_gainKnob.snapToTargets();
    m_inputHP.clearState();
    m_postHP.clearState();
    m_postLP.clearState();
    for (FiltBiquad* f : {&m_octaveHP, &m_octaveLP, &m_tone}) f->clearState();
    // The tone shelf's running history lives in this array, so clearing m_tone alone would leave
    // the old tail.
    for (float& h : m_toneHistory) h = 0.f;
    m_shifter.reset();
    clearQueue();
    // Priming must follow m_postHP.clearState(), which would wipe it.
    primeFuzzRest(m_postHP);
}

// Each sample is swapped with the one in its slot from the previous piece, which delays the path
// by exactly kShiftBlock samples. With 100-sample blocks after a reset, the first 64 outputs are
// the cleared zeros, the shifter then runs once, and the last 36 read its slots 0 to 35;
// m_shiftPos stays at 36 for the next call.
void fxZvexFuzzFactory::shiftOctave(float* x, int n) {
    for (int i = 0; i < n; ++i) {
        m_shiftIn[m_shiftPos] = x[i];
        x[i] = m_shiftOut[m_shiftPos];
        if (++m_shiftPos == kShiftBlock) {
            m_shifter.process(m_shiftIn, m_shiftOut, kShiftBlock);
            m_shiftPos = 0;
        }
    }
}

void fxZvexFuzzFactory::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_gainKnob.setKnob(v); break;
    case 2: m_tone.setHS(12.f * v - 12.f, 1500.f, 0.7f); break;
    case 3: m_blendTarget = v; break;
    case 4: m_octaveTarget = v; break;
    default: break;
    }
}

void fxZvexFuzzFactory::kernel(const float* in, float* out, int n) {
    // The blend needs the input after the output is written; in and out may be one buffer.
    std::memcpy(m_dry.data, in, sizeof(float) * size_t(n));
    const float* dry = m_dry.data;
    m_inputHP.HPF_Process(dry, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    float* oct = m_octave.data;
    std::memcpy(oct, out, sizeof(float) * size_t(n));
    shiftOctave(oct, n);
    // With the octave level settled at 0.5, the copy enters the mix at 4 * 0.5 * 0.5 = 1 while the
    // direct signal enters at 0.5.
    for (int i = 0; i < n; ++i) oct[i] *= 4.f;
    FiltBiquad* const octaveFilters[] = {&m_octaveHP, &m_octaveLP};
    FiltBiquad::vDSP_processCascade(octaveFilters, 2, oct, oct, n); // one pass, the same sums
    // A glide that has settled (a step no longer moves it) stays put: the loops then run
    // without the per-sample step, with the same values.
    if (Zede2Laws::smoothPrecise(m_octaveLevel, m_octaveTarget, 0.01) == m_octaveLevel) {
        const double h = 0.5 * double(m_octaveLevel);
        for (int i = 0; i < n; ++i) out[i] = float(0.5 * double(out[i]) + h * double(oct[i]));
    } else {
        for (int i = 0; i < n; ++i) {
            m_octaveLevel = Zede2Laws::smoothPrecise(m_octaveLevel, m_octaveTarget, 0.01);
            out[i] = float(0.5 * double(out[i]) + 0.5 * double(m_octaveLevel) * double(oct[i]));
        }
    }
    float* os = upSample(out, n);
    DriveCurves::fuzzTransfer(os, n * m_factor);
    downSample(out, n);
    {
        // High-pass, low-pass and tone shelf in one pass so their recursions overlap; each stage
        // takes the arithmetic of its own block call, so the same bits.
        FiltOnePole::HpRun hp = m_postHP.hpRun();
        const float lb0 = m_postLP.getB0(), la1 = m_postLP.getA1();
        float ly = m_postLP.getState();
        BiquadSection tone(m_tone, m_toneHistory);
        for (int i = 0; i < n; ++i) {
            // ly is both the low-pass output and its memory, so it must be written back after the
            // loop or the next block would start from a stale value.
            ly = lb0 * hp(out[i]) - la1 * ly;
            out[i] = tone.step(ly);
        }
        m_postHP.keep(hp);
        m_postLP.setSmoothState(ly);
        tone.save(m_toneHistory);
    }
    if (Zede2Laws::smoothPrecise(m_blend, m_blendTarget, 0.01) == m_blend) {
        const float b = m_blend, rest = 1.f - m_blend;
        for (int i = 0; i < n; ++i) out[i] = b * out[i] + rest * dry[i];
    } else {
        for (int i = 0; i < n; ++i) {
            m_blend = Zede2Laws::smoothPrecise(m_blend, m_blendTarget, 0.01);
            out[i] = m_blend * out[i] + (1.f - m_blend) * dry[i];
        }
    }
    m_level.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] *= m_outputGain;
}

OV_REGISTER_FX(fxZvexFuzzFactory);
