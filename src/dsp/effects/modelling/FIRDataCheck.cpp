/*
 * Stores one FIR and replaces it by its minimum-phase form when its energy lies late. Data comes
 * in through setBinaryData, which validates, stores and converts in place, and goes out through
 * getBinaryData. checkAndConvert keeps no state, so other designs use it directly on taps of their
 * own length.
 */
#include "dsp/effects/modelling/FIRDataCheck.h"

#include "dsp/blocks/fft/MinPhaseTransform.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
const DSPLib::ParamSpec kTable[1] = {DSPLib::knob(L"0", 0.f)};
}

FIRDataCheck::FIRDataCheck() : ParamFx(kTable) {
    m_samples.resizeTo(kLength);
    applyDefaults();
}

void FIRDataCheck::process(const ProcessParam& p) {
    // Not an audio effect: whatever sits in a path behind it hears its input unchanged.
    for (int c = 0; c < p.iChannels; ++c)
        if (p.ppIn && p.ppOut && p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
            std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(p.iSamples > 0 ? p.iSamples : 0));
}

bool FIRDataCheck::hasLateEnergy(const float* s, int n) {
    // Below four samples a quarter is empty and there is nothing to compare.
    if (!s || n <= 3) return false;
    const int q = n / 4, e = n / 8;
    // With n = 2048, samples 0 to 511 are weighed against 768 to 1279, which hold the centre of a
    // linear-phase design.
    float a = 0.f, b = 0.f;
    for (int j = 0; j < q; ++j) a += std::fabs(s[j]);
    for (int j = 0; j < q; ++j) b += std::fabs(s[q + e + j]);
    // A nearly silent first quarter fails the test, so an all-zero FIR is left alone.
    return double(a) > 0.00001 && double(b) > 3.0 * double(a);
}

bool FIRDataCheck::checkAndConvert(float* s, int n) {
    if (!hasLateEnergy(s, n)) return false;
    // The transform works on a copy, so s is unchanged if it fails.
    std::vector<double> k(s, s + n);
    if (!r8b::calcMinPhaseTransform(k.data(), n, 2, true)) return false;
    for (int i = 0; i < n; ++i) s[i] = float(k[size_t(i)]);
    return true;
}

bool FIRDataCheck::setBinaryData(int id, void* src, int size) {
    if (id != 0 || !src || size != kBytes) return false;
    float tmp[kLength];
    std::memcpy(tmp, src, sizeof(tmp));
    // One non-finite tap would poison every filter built from it.
    for (float v : tmp)
        if (!std::isfinite(v)) return false;
    // From here the FIR counts as accepted. The return value tells whether it was converted: one
    // with early energy is stored as it came and gives false.
    m_hasData = true;
    std::memcpy(m_samples.data, tmp, sizeof(tmp));
    return checkAndConvert(m_samples.data, kLength);
}

int FIRDataCheck::getBinaryDataSize(int id) { return (id == 0 && m_hasData) ? kBytes : 0; }

bool FIRDataCheck::getBinaryData(int id, void* dst, int size) {
    // A destination declared smaller than the data is refused rather than overrun.
    if (id != 0 || !dst || !m_hasData || (size > 0 && size < kBytes)) return false;
    // A size of zero or less counts as undeclared, and dst must then have room for all kBytes.
    std::memcpy(dst, m_samples.data, kBytes);
    return true;
}

OV_REGISTER_FX(FIRDataCheck);
