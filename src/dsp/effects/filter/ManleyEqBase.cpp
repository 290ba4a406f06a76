/*
 * Equalises up to two channels, each through its own section of four filters in series. Knobs 0 to
 * 7 belong to the first section, 9 to 16 to the second, and knob 8 links them. A knob change
 * reaches onParameter, which has apply redesign the filters concerned and, while linked, repeats
 * the value on the matching knob of the other section. The design methods read param(), so the new
 * value must be stored before onParameter runs.
 */
#include "dsp/effects/filter/ManleyEqBase.h"

#include <algorithm>

#include "dsp/framework/TextFormat.h"

namespace {
// Entry k = number of thresholds 0.0005, 0.0015, ... that v reaches.
int pick(float v, int n) {
    int k = 0;
    // Thresholds lie halfway between item values, so float rounding of an item does not change the
    // pick: 0.003 passes 0.0005, 0.0015 and 0.0025 and gives 3. Larger values stop at n - 1, the
    // last entry.
    while (k < n - 1 && double(v) >= 0.0005 + 0.001 * double(k))
        ++k;
    return k;
}
const float kLow[5] = {20.f, 30.f, 60.f, 90.f, 120.f};
const float kBoost[11] = {1000.f, 1500.f, 2000.f, 3000.f, 4000.f, 5000.f, 8000.f, 10000.f, 12000.f, 14000.f, 16000.f};
const float kCut[5] = {4000.f, 8000.f, 12000.f, 16000.f, 20000.f};

const float kBoostItems[11] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f, 0.009f, 0.01f};

// One section: low boost, low frequency, low cut, bandwidth, high boost, boost frequency, high
// cut, cut frequency. The frequency switches once defaulted to 0.5, which always acted as their
// last item: that item is their default.
#define OV_MANLEY_SECTION(a, b, c, d, e, f, g, h, bw)                                                      \
    DSPLib::knob(a, 0.5f), DSPLib::choice(b, 0.004f, DSPLib::kItems5), DSPLib::knob(c, 0.5f),              \
        DSPLib::knob(d, bw), DSPLib::knob(e, 0.5f), DSPLib::choice(f, 0.01f, kBoostItems), DSPLib::knob(g, 0.5f), \
        DSPLib::choice(h, 0.004f, DSPLib::kItems5)
const wchar_t* const kLinkText[] = {L"OFF", L"ON"};
// The sections link only above the middle; exactly 0.5 stays unlinked, and reads so.
int linkItem(float v) { return v > 0.5f ? 1 : 0; }
const DSPLib::ParamSpec kParams[17] = {
    OV_MANLEY_SECTION(L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", 0.5f),
    DSPLib::choice(L"8", 0.f, DSPLib::kOffOn, kLinkText, 0, nullptr, linkItem),
    OV_MANLEY_SECTION(L"9", L"10", L"11", L"12", L"13", L"14", L"15", L"16", 0.01f),
};
#undef OV_MANLEY_SECTION
} // namespace

float ManleyEqBase::lowTable(float v) { return kLow[pick(v, 5)]; }
float ManleyEqBase::boostTable(float v) { return kBoost[pick(v, 11)]; }
float ManleyEqBase::cutTable(float v) { return kCut[pick(v, 5)]; }

ManleyEqBase::ManleyEqBase(bool zede2) : ParamFx(kParams), m_bZede2(zede2) {
    applyDefaults();
    // Set after the defaults are in, so none is copied across and the bandwidths stay 0.5 and
    // 0.01.
    m_bMirror = true;
}

fxManleyPultecEQ::fxManleyPultecEQ() : ManleyEqBase(false) {}
fxManleyPultecEQZede2::fxManleyPultecEQZede2() : ManleyEqBase(true) {}

// Every design depends on the rate; the base applies all stored values again afterwards.
void ManleyEqBase::onSampleRateChanged() {}

void ManleyEqBase::designLowBoost(int s) {
    m_lowBoost[s].setLS(16.f * param(9 * s), m_fLowHz[s], m_bZede2 ? 1.0f : 0.7f);
}

void ManleyEqBase::designLowCut(int s) { m_lowCut[s].setLS(-20.f * param(9 * s + 2), m_fLowHz[s], 0.7f); }

void ManleyEqBase::designPeak(int s) {
    const double b = param(9 * s + 3);
    const float v = param(9 * s + 4);
    // With the high boost knob at 0.5, this form goes from 5 dB at Q 0.3 to 10 dB at Q 1.0 as the
    // bandwidth knob runs from 0 to 1; the other form stays at 10 dB and goes from Q 0.7 to 2.0.
    if (m_bZede2)
        m_peak[s].setPK(20.f * v * float(0.5 * b + 0.5), m_fBoostHz[s], float(0.7 * b + 0.3));
    else
        m_peak[s].setPK(20.f * v, m_fBoostHz[s], float(1.3 * b + 0.7));
}

void ManleyEqBase::designHighCut(int s) {
    m_highCut[s].setHS(-21.f * param(9 * s + 6), m_fCutHz[s], m_bZede2 ? 1.0f : 0.7f);
}

void ManleyEqBase::apply(int index) {
    if (index == 8) {
        // Turning the link on copies the first section over the second, whose own values are lost;
        // turning it off leaves both as they are.
        m_fLink = param(8);
        if (m_fLink > 0.5f)
            for (int k = 0; k < 8; ++k)
                setParameter(k + 9, param(k));
        return;
    }
    const int s = index > 8 ? 1 : 0;
    const int base = 9 * s;
    switch (index - base) {
    case 0: designLowBoost(s); break;
    case 1:
        // Both low shelves use this frequency, so it is stored first and their gain knobs are then
        // applied again; the reverse order would design them at the old corner.
        m_fLowHz[s] = lowTable(param(index));
        setParameter(base + 0, param(base + 0));
        setParameter(base + 2, param(base + 2));
        break;
    case 2: designLowCut(s); break;
    case 3:
    case 4: designPeak(s); break;
    case 5:
        m_fBoostHz[s] = boostTable(param(index));
        setParameter(base + 4, param(base + 4));
        break;
    case 6: designHighCut(s); break;
    case 7:
        m_fCutHz[s] = cutTable(param(index));
        setParameter(base + 6, param(base + 6));
        break;
    }
}

void ManleyEqBase::onParameter(int index, float value) {
    apply(index);
    // The flag keeps the mirrored call from mirroring back: knob 3 sets knob 12, whose onParameter
    // finds the flag off and stops there.
    if (m_fLink > 0.5f && m_bMirror && index != 8) {
        m_bMirror = false;
        const int other = index < 8 ? index + 9 : index - 9;
        setParameter(other, value);
        m_bMirror = true;
    }
}

void ManleyEqBase::reset() {
    for (int s = 0; s < 2; ++s)
        for (FiltBiquad* f : {&m_lowBoost[s], &m_lowCut[s], &m_peak[s], &m_highCut[s]})
            f->clear();
    // Designs straight from the stored knobs and current frequencies, without setParameter, so
    // nothing is mirrored.
    for (int s = 0; s < 2; ++s) {
        designLowBoost(s);
        designLowCut(s);
        designPeak(s);
        designHighCut(s);
    }
}

std::wstring ManleyEqBase::paramText(int index, float v) const {
    if (index == 8)
        return ParamFx::paramText(index, v);
    // Folds the second section onto the first, so knob 14 reads like knob 5.
    const int r = index > 8 ? index - 9 : index;
    switch (r) {
    case 1: return wstringWithFormat(L"%1.0fHz", double(lowTable(v)));
    case 5: return wstringWithFormat(L"%1.1fkHz", double(boostTable(v)) / 1000.0);
    case 7: return wstringWithFormat(L"%1.0fkHz", double(cutTable(v)) / 1000.0);
    }
    return wstringWithFormat(L"%1.1f", double(v) * 10.0);
}

void ManleyEqBase::process(const ProcessParam& p) {
    if (p.iSamples <= 0 || !p.ppIn || !p.ppOut)
        return;
    processWithFade(p, [&] {
        // There are two sections, so a mono call runs just the first and a third channel is not
        // processed here.
        const int channels = std::min(p.iChannels, 2);
        for (int s = 0; s < channels; ++s) {
            // The first stage writes the output, so the caller's input stays as it was.
            float* y = p.ppOut[s];
            m_lowBoost[s].vDSP_process(p.ppIn[s], y, p.iSamples);
            m_lowCut[s].vDSP_process(y, y, p.iSamples);
            m_peak[s].vDSP_process(y, y, p.iSamples);
            m_highCut[s].vDSP_process(y, y, p.iSamples);
        }
    });
}
