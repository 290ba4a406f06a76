/*
 * Plays either a modelled tone stack, with an optional extra peak, or a four-band parametric EQ,
 * as chosen by the type code in knob 0. setParameter stores a value and passes it to apply; a new
 * type goes on to selectType and update, which bring the chosen path up to date from the stored
 * knobs. kernel then needs only m_mode and m_extraPeak to pick the path.
 */
#include "dsp/effects/amps_designer/zemaTonestack.h"

#include <algorithm>

#include "dsp/blocks/gain/Taper.h"

namespace {
// Type codes 0.000 .. 0.020: the modelled stack (-1: the parametric EQ) and the extra peak
// (1: bass knob at 150 Hz, 2: middle knob at 700 Hz).
struct TypeRow {
    int stack;
    int peak;
};
// Indexed by type code times 1000, so 0.003 reads {4, 2}. Different codes may share a stack, as
// 0.000 and 0.011 do.
constexpr TypeRow kTypes[21] = {{6, 0},  {5, 1},  {0, 0},  {4, 2},  {1, 0},  {8, 0},  {12, 0},
                                {3, 0},  {2, 0},  {-1, 0}, {-1, 0}, {6, 0},  {-1, 0}, {-1, 0},
                                {-1, 0}, {10, 0}, {11, 0}, {13, 0}, {9, 0},  {7, 0},  {-1, 0}};
// The exact single-precision code of a type, or -1.
int typeIndex(float k) { return Designer::codeIndex(k, 21); }
// Base and span give each band's range: 60-200, 200-800, 800-2000 and 3000-5000 Hz.
constexpr double kBandBase[4] = {60, 200, 800, 3000};
constexpr double kBandSpan[4] = {140, 600, 1200, 2000};
// Runs from -12 to +12 dB, with 0.5 flat.
float gainDb(float k) { return float(double(k) * 24.0 - 12.0); }
} // namespace

// The assignments after the loop must stay there: setting knob 0 runs selectType, which writes the
// mode, the peak flag and the stack itself.
zemaTonestack::zemaTonestack() {
    onSampleRateChanged();
    for (int i = 0; i < kNumParams; ++i) setParameter(i, 0.5f);
    m_mode = 0;
    m_extraPeak = 0;
    m_peak.setPK(0.f, 700.f, 1.f);
    m_stack.setType(1);
}

void zemaTonestack::reset() {
    m_stack.clearState();
    m_peak.clearState();
    // Jumps each band to its target gain, so no glide is left for the next block.
    for (int b = 0; b < 4; ++b) m_band[b].snap(m_bandGain[b]);
}

// Sends every stored value through setParameter again, so that the filters are designed anew. Knob
// 0 goes first and fixes the mode before the others follow.
void zemaTonestack::onSampleRateChanged() {
    for (int i = 0; i < kNumParams; ++i) setParameter(i, getParameter(i));
}

void zemaTonestack::setParameter(int index, float value) {
    if (index < 0 || index >= kNumParams || !Designer::acceptKnob(value)) return;
    // Must precede apply, which reads knobs 0 to 3 from m_knob and not from its argument.
    m_knob[index] = value;
    apply(index, value);
}

float zemaTonestack::getParameter(int index) { return index >= 0 && index < kNumParams ? m_knob[index] : 0.f; }

void zemaTonestack::selectType(float k) {
    m_mode = 0;
    m_extraPeak = 0;
    const int t = typeIndex(k);
    // A value that is no type code plays the first stack, as type 0.002 does.
    const TypeRow row = t >= 0 ? kTypes[t] : TypeRow{0, 0};
    if (row.stack < 0) {
        m_mode = 1;
    } else {
        // Only a flag: the knob and frequency of the peak are chosen in apply by comparing knob 0
        // with 0.001 and 0.003. A new row with a peak needs a branch there too.
        m_extraPeak = row.peak != 0 ? 1 : 0;
        m_stack.setType(row.stack);
    }
    update();
}

void zemaTonestack::update() {
    if (m_mode == 1) {
        // Starts at 4, which refreshes the bands and cannot lead back into selectType.
        for (int i = 4; i < kNumParams; ++i) apply(i, m_knob[i]);
    } else {
        m_stack.setKnobs(m_knob[1], m_knob[2], m_knob[3]);
    }
}

void zemaTonestack::apply(int index, float k) {
    switch (index) {
    case 0: selectType(k); break;
    case 1:
    case 2:
    case 3:
        // The stack takes its three knobs together, so a change to one resends all of them.
        m_stack.setKnobs(m_knob[1], m_knob[2], m_knob[3]);
        if (m_knob[0] == 0.003f)
            m_peak.setPK(gainDb(m_knob[2]), 700.f, 1.f);
        else if (m_knob[0] == 0.001f)
            m_peak.setPK(gainDb(m_knob[1]), 150.f, 1.f);
        break;
    // Even indices are gains, 4 to 10 for bands 0 to 3. Only the target is stored; kernel moves
    // the band towards it.
    case 4: case 6: case 8: case 10: m_bandGain[(index - 4) / 2] = gainDb(k); break;
    case 5: case 7: case 9: case 11: {
        const int b = (index - 5) / 2;
        double hz = kBandBase[b] + kBandSpan[b] * k;
        // Type 0.020 gives the second band its own range, from 150 Hz up and tapered instead of
        // linear.
        if (b == 1 && m_knob[0] == 0.020f) hz = 150.0 + 2850.0 * double(Taper::curve(0, k));
        m_bandHz[b] = float(hz);
        m_band[b].setFreq(m_bandHz[b], 1.f);
        break;
    }
    default: break;
    }
}

std::wstring zemaTonestack::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    const double k = m_knob[index];
    switch (index) {
    case 0: return wstringWithFormat(L"%1.1f", k * 1000.0);
    case 4: case 6: case 8: case 10: return wstringWithFormat(L"%1.1fdB", k * 24.0 - 12.0);
    case 5: case 7: case 9: case 11: {
        const int b = (index - 5) / 2;
        return wstringWithFormat(L"%1.1fHz", kBandBase[b] + kBandSpan[b] * k);
    }
    default: return wstringWithFormat(L"%1.1f", k * 10.0);
    }
}

void zemaTonestack::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] { kernel(in[0], out[0], frames); });
}

void zemaTonestack::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    if (m_mode == 1) {
        // Gains step once per call, before the cascade uses the filters, so the glide advances by
        // block and not by sample.
        for (int b = 0; b < 4; ++b) m_band[b].step(m_bandGain[b]);
        // The bands run in order into the output; the input buffer is left as it came.
        FiltBiquad::vDSP_processCascade(
            {&m_band[0].filter(), &m_band[1].filter(), &m_band[2].filter(), &m_band[3].filter()}, in, out, n);
    } else {
        m_stack.process(in, out, unsigned(n));
        // Runs in place on the stack's output, so it has to follow the stack.
        if (m_extraPeak) m_peak.vDSP_process(out, out, n);
    }
}
