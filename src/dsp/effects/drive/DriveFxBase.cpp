/*
 * Splits host blocks into pieces for a pedal's kernel and gives it an oversampling frame to shape
 * in. upSample fills one shared scratch buffer, the pedal alters it in place, and downSample reads
 * it back, so the calls must come in that order, with no second upSample between them.
 */
#include "dsp/effects/drive/DriveFxBase.h"

#include "dsp/blocks/resample/OversampleFrame.h"

#include <cmath>

#include "dsp/effects/drive/FuzzTransferCurve.h"

DriveFxBase::DriveFxBase(int numKnobs) : m_numKnobs(numKnobs < kMaxKnobs ? numKnobs : kMaxKnobs) {
    m_scratch.resizeTo(DSPLib::kMaxBlockSize * kFactor);
    static const wchar_t* const kIndexNames[kMaxKnobs] = {L"0", L"1", L"2", L"3", L"4",  L"5",
                                                          L"6", L"7", L"8", L"9", L"10", L"11"};
    for (int i = 0; i < m_numKnobs; ++i) {
        m_specs[i].name = kIndexNames[i];
        m_specs[i].order = kMaxKnobs;
    }
    setTable({m_specs, size_t(m_numKnobs)});
}

void DriveFxBase::reset() {
    m_antiAlias1.clearHistory();
    m_antiAlias2.clearHistory();
}

void DriveFxBase::applyDefaults(std::initializer_list<std::pair<int, float>> defaults) {
    ParamFx::applyDefaults({m_specs, size_t(m_numKnobs)}, defaults);
}

void DriveFxBase::applyAgain(std::initializer_list<int> order) {
    // Replays stored values in the given order, so a knob whose action relies on another's result
    // can be listed after it.
    for (int i : order) setParameter(i, m_value[i]);
}

void DriveFxBase::setOversampling() {
    m_factor = kFactor;
    OversampleFrame::setFactor(m_antiAlias1, m_antiAlias2, m_factor);
    m_antiAlias1.setFused(true);
    m_antiAlias2.setFused(true);
}

float* DriveFxBase::upSample(const float* x, int n) {
    return OversampleFrame::up(m_antiAlias1, m_scratch.data, m_factor, x, n);
}

void DriveFxBase::downSample(float* y, int n) {
    OversampleFrame::down(m_antiAlias2, m_scratch.data, m_factor, y, n);
}

void DriveFxBase::process(float** in, float** out, int n) {
    if (n != m_blockLength && n > 0) {
        m_blockLength = n;
        onBlockLength(n);
    }
    processWithFade(in, out, n, 1, [&] {
        for (int pos = 0; pos < n;) {
            int m = n - pos < DSPLib::kMaxBlockSize ? n - pos : DSPLib::kMaxBlockSize;
            if (m_controlSpan > 0) {
                m_controlDue = m_controlPhase == 0;
                // Cuts the piece at the next grid point. With a span of 64 and host blocks of 100,
                // the pieces are 64 and 36, then 28, 64 and 8; only the 28 starts off the grid and
                // finds controlDue() false.
                if (m > m_controlSpan - m_controlPhase) m = m_controlSpan - m_controlPhase;
                m_controlPhase = (m_controlPhase + m) % m_controlSpan;
            }
            kernel(in[0] + pos, out[0] + pos, m);
            pos += m;
        }
    });
}

void DriveFxBase::primeRest(FiltOnePole& f, float rest, bool dcBlock) {
    // Old state goes first, then one sample makes rest the filter's last input, and zeroing the
    // output memory afterwards removes the step that sample caused.
    f.clearState();
    float x = rest;
    if (dcBlock) f.DCBlockProcess(&x, &x, 1);
    else f.HPF_Process(&x, &x, 1);
    f.setSmoothState(0.f);
}

void DriveFxBase::primeFuzzRest(FiltOnePole& postHP) {
    float rest[64] = {};
    float* os = upSample(rest, 64);
    DriveCurves::fuzzTransfer(os, 64 * m_factor);
    downSample(rest, 64);
    // Only the last of the 64 samples is used, since earlier ones can still carry the run-in of
    // the anti-alias filters.
    postHP.HPF_Process(&rest[63], &rest[63], 1); // takes the rest value as its last input
    postHP.setSmoothState(0.f);
}
