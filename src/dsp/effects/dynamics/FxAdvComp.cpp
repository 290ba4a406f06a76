/*
 * Compresses one channel with a peak or RMS detector, a soft knee and an optional lookahead delay.
 * onParameter turns knob values into targets and coefficients; process glides toward the targets
 * while it runs input gain, the two cuts, the detector, the gain law, and last the make-up and
 * dry/wet mix. The gain law works in dB, and its result is turned back into a factor for each
 * sample. Meter values leave process through atomics, and getRealtimeData turns them into dB for
 * whoever polls. The knob laws are shared with paramText, so most displayed values follow the
 * sound.
 */
#include "dsp/effects/dynamics/FxAdvComp.h"
#include "dsp/blocks/dynamics/CompDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

using DynUtil::taperQ;

namespace {
// RMS window of 10 ms at the highest supported rate.
constexpr int kMaxRms = 960;

// The detector reads RMS only above half way, as its knob always did.
int detectorItem(float v) { return v > 0.5f ? 1 : 0; }
const wchar_t* const kLookText[] = {L"OFF", L"ON"};
const wchar_t* const kDetectorText[] = {L"PEAK", L"RMS"};
// First application: 0..5, detector, cuts, lookahead, mix, knee; the last knob acts on nothing.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 0),
    DSPLib::knob(L"1", 0.66f, 1),
    DSPLib::knob(L"2", 0.4f, 2),
    DSPLib::knob(L"3", 0.25f, 3),
    DSPLib::knob(L"4", 0.5f, 4),
    DSPLib::knob(L"5", 0.6f, 5),
    DSPLib::knob(L"6", 1.f, 10),
    DSPLib::knob(L"7", 0.5f, 11),
    DSPLib::choice(L"8", 0.f, DSPLib::kOffOn, kLookText, 9),
    DSPLib::choice(L"9", 0.f, DSPLib::kOffOn, kDetectorText, 6, nullptr, detectorItem),
    DSPLib::knob(L"10", 0.f, 7),
    DSPLib::knob(L"11", 1.f, 8),
    DSPLib::knob(L"12", 0.f, 12),
};
} // namespace

FxAdvComp::FxAdvComp() : ParamFx(kParams) {
    // The buffers get their size before onSampleRateChanged runs below, because that call may
    // clear m_rms over its full length.
    m_work.resizeTo(DynUtil::kMaxBlock);
    m_delayedDry.resizeTo(DynUtil::kMaxBlock);
    m_ring.resizeTo(kRingLength);
    m_rms.resizeTo(kMaxRms);
    m_iLookDelay = std::clamp(int(LibCommon::sampleRate * 0.001f), 0, kRingLength - 1);
    for (PeakDetector* m : {&m_inMeter, &m_outMeter}) {
        m->SetAttackTime(0.5f);
        m->SetReleaseTime(750.f);
        m->SetAttackJumpLowerValue(0.04f);
    }
    onSampleRateChanged();
    applyDefaults();
}

void FxAdvComp::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    // 48 kHz gives 480 samples. Above 96 kHz the window stays at 960 samples and so lasts less
    // than 10 ms.
    const int len = std::clamp(int(fs * 0.01f), 1, kMaxRms);
    if (len != m_iRmsLength)
        std::memset(m_rms.data, 0, sizeof(float) * size_t(kMaxRms));
    m_iRmsLength = len;
    m_iRmsIndex = 0;
    m_fRmsSum = 0.f;
    // One millisecond, 44 samples at 44.1 kHz. Staying below the ring length means the read index
    // in process needs at most one wrap.
    m_iLookDelay = std::clamp(int(fs * 0.001f), 0, kRingLength - 1);
    m_inMeter.SetSampleRate(fs);
    m_outMeter.SetSampleRate(fs);
}

float FxAdvComp::ratioFor(float x) { return 19.f * taperQ(x) + 1.f; }

float FxAdvComp::attackFor(float x) {
    // The lower half works in microseconds on the taper, for fine control of short attacks; the
    // upper half is linear from 1 to 30 ms. x = 0.75 gives 29 * 0.5 + 1 = 15.5 ms.
    return x <= 0.5f ? (980.f * taperQ(2.f * x) + 20.f) * 1e-6f : (29.f * (2.f * x - 1.f) + 1.f) * 1e-3f;
}

float FxAdvComp::releaseFor(float x) {
    const float rel = (1050.f * taperQ(x) + 50.f) * 1e-3f;
    // The last stretch of the knob snaps to a round 1.1 s, so the end value doesn't depend on how
    // exactly the taper reaches its top.
    return rel >= 1.098f ? 1.1f : rel;
}

float FxAdvComp::thresholdFor(float x) {
    // Turning up lowers the threshold: 0 dB at 0, -10 at 0.33, -20 at 0.66 and -40 at 1. The
    // pieces meet at -20.
    return x < 0.66f ? 20.f * (1.f - x / 0.66f) - 20.f : 20.f * (1.f - (x - 0.66f) / 0.34f) - 40.f;
}

float FxAdvComp::highCutFor(float x) {
    const float f = taperQ(x) * 9000.f + 1000.f;
    return f >= 9950.f ? 10000.f : f;
}

void FxAdvComp::applyKnee() {
    // The knob is read from param(7) and not passed in, because a threshold change has to rebuild
    // the knee too. The threshold is never above 0 dB, so the width is never negative. Threshold
    // -20 with factor 0.5 gives a width of 10 and a knee from -25 to -15 dB.
    m_fKneeFactor = std::clamp(param(7), 0.f, 1.f);
    m_fKneeWidth = -m_fThresholdDb * m_fKneeFactor;
    m_fKneeLower = m_fThresholdDb - m_fKneeWidth * 0.5f;
    m_fKneeUpper = m_fThresholdDb + m_fKneeWidth * 0.5f;
}

void FxAdvComp::onParameter(int index, float x) {
    switch (index) {
    case 0:
        // The knob spans -20 to +20 dB with unity gain at 0.5.
        m_fInputDb = 40.f * x - 20.f;
        m_fInGainTarget = DynUtil::dbToLin(m_fInputDb);
        break;
    case 1:
        m_fThresholdDb = thresholdFor(x);
        m_fThreshold = DynUtil::dbToLin(m_fThresholdDb);
        applyKnee();
        break;
    case 2:
        m_fRatio = ratioFor(x);
        break;
    case 3:
        m_fAttackTime = attackFor(x);
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    case 4:
        m_fReleaseTime = releaseFor(x);
        m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
        break;
    case 5:
        m_fMakeupDb = 40.f * x - 20.f;
        m_fMakeupTarget = DynUtil::dbToLin(m_fMakeupDb);
        break;
    case 6:
        m_fMix = x;
        break;
    case 7:
        applyKnee();
        break;
    case 8:
        m_fLookahead = x;
        break;
    case 9:
        m_fDetector = x;
        break;
    case 10:
        m_fLowCutHz = 130.f * x + 22.f;
        // safeFreq holds the corner at or below 0.45 of the sample rate, so the design stays under
        // half the rate.
        m_lowCut.setHP(0.f, DynUtil::safeFreq(m_fLowCutHz), 0.7f);
        break;
    case 11:
        m_fHighCutHz = highCutFor(x);
        m_highCut.setLP(0.f, DynUtil::safeFreq(m_fHighCutHz), 0.7f);
        break;
    default:
        break;
    }
}

void FxAdvComp::reset() {
    m_lowCut.clear();
    m_highCut.clear();
    // Setting both cuts again from their stored knobs after the clear makes sure they hold their
    // current design. The gliding gains, threshold and mix are left alone, so a reset doesn't fade
    // the sound in again.
    setParameter(10, param(10));
    setParameter(11, param(11));
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_fGainReduction = 0.f;
    std::memset(m_rms.data, 0, sizeof(float) * size_t(kMaxRms));
    m_fRmsSum = 0.f;
    m_iRmsIndex = 0;
    std::memset(m_ring.data, 0, sizeof(float) * size_t(kRingLength));
    m_iWrite = 0;
    m_inMeter.reset();
    m_outMeter.reset();
    m_fInPeak.store(0.f, std::memory_order_relaxed);
    m_fOutPeak.store(0.f, std::memory_order_relaxed);
    m_fMeterGain.store(1.f, std::memory_order_relaxed);
}

static std::wstring attackText(float seconds) {
    const double ms = double(seconds) * 1000.0;
    // Shorter times get more decimals, so that steps on the microsecond part of the knob stay
    // visible.
    if (ms < 1.0)
        return wstringWithFormat(L"%1.2fms", ms);
    if (ms < 10.0)
        return wstringWithFormat(L"%1.1fms", ms);
    return wstringWithFormat(L"%1.0fms", ms);
}

std::wstring FxAdvComp::paramText(int index, float x) const {
    switch (index) {
    case 0:
    case 5: return wstringWithFormat(index == 0 ? L"%1.0fdB" : L"%1.1fdB", double(40.f * x - 20.f));
    case 1: return wstringWithFormat(L"%1.0fdB", double(thresholdFor(x)));
    case 2: return wstringWithFormat(L"%1.1f:1", double(ratioFor(x)));
    case 3: return attackText(attackFor(x));
    case 4: return wstringWithFormat(L"%1.0fms", double(releaseFor(x)) * 1000.0);
    case 6: return wstringWithFormat(L"%1.0f%%", double(x) * 100.0);
    case 10: return wstringWithFormat(L"%1.0fHz", 130.0 * double(x) + 20.0);
    case 11: return wstringWithFormat(L"%1.0fHz", double(highCutFor(x)));
    }
    // The knee, the two switches and the last knob have no case above and take the base class's
    // text.
    return ParamFx::paramText(index, x);
}

void FxAdvComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        float* w = m_work.data;
        float* dd = m_delayedDry.data;
        float* ring = m_ring.data;
        float* rms = m_rms.data;
        // Ratio, detector and lookahead are read once and hold for the whole call; gains,
        // threshold and mix glide per sample.
        const float invRatio = 1.f / m_fRatio;
        const bool useRms = m_fDetector > 0.5f;
        const bool look = m_fLookahead >= 0.5f;
        const float invLen = 1.f / float(m_iRmsLength);
        for (int pos = 0; pos < samples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, samples - pos);
            for (int i = 0; i < n; ++i) {
                // Each sample closes 1 % of the remaining distance, so about half of a knob jump
                // is done after 69 samples.
                m_fInGainSmooth += 0.01f * (m_fInGainTarget - m_fInGainSmooth);
                w[i] = m_fInGainSmooth * x[pos + i];
                m_inMeter.UpdatePeak(w[i]);
            }
            m_lowCut.vDSP_process(w, w, n);
            m_highCut.vDSP_process(w, w, n);
            for (int i = 0; i < n; ++i) {
                m_fThresholdSmooth += 0.1f * (m_fThresholdDb - m_fThresholdSmooth);
                const float wd = CompDetector::rectify(w[i]);
                const float sq = wd * wd;
                // The running sum drops the oldest square and adds the newest, which costs the
                // same for any window length. It is kept up in peak mode too, so a switch to RMS
                // finds a filled window.
                m_fRmsSum -= rms[m_iRmsIndex];
                rms[m_iRmsIndex] = sq;
                m_fRmsSum += sq;
                if (++m_iRmsIndex >= m_iRmsLength) {
                    m_iRmsIndex = 0;
                    // The sum's roundings walk over a long run; once it strays from what the
                    // window holds (a quiet passage after loud ones) it starts again from it.
                    double held = 0.0;
                    for (int k = 0; k < m_iRmsLength; ++k)
                        held += double(rms[k]);
                    // The limit is relative to the held sum, so a window of zeros brings any
                    // leftover back to exactly zero.
                    if (std::fabs(double(m_fRmsSum) - held) > 1e-3 * held)
                        m_fRmsSum = float(held);
                }
                // Rounding can leave the running sum a hair below zero.
                const float det = useRms ? std::sqrt(std::max(m_fRmsSum, 0.f) * invLen) : wd;
                // Release is applied to every sample and attack is added on top when the input is
                // higher, so under a steady input the envelope settles slightly below it.
                m_fEnvelope -= m_fReleaseCoef * m_fEnvelope;
                if (det > m_fEnvelope)
                    m_fEnvelope += m_fAttackCoef * (det - m_fEnvelope);
                m_fLevel = DynUtil::levelDb(m_fEnvelope);
                // Testing the width first keeps a zero width out of the division below.
                if (m_fKneeWidth > 0.f && m_fLevel > m_fKneeLower && m_fLevel < m_fKneeUpper) {
                    const float d = m_fLevel - m_fKneeLower;
                    // A quadratic that starts at zero and meets the straight law at the upper
                    // edge. With threshold -20, width 10 and ratio 4, a level of -20 gives -25 /
                    // 10 * 0.75 * 0.5 = -0.94 dB, and -15 gives -3.75 dB from either law.
                    m_fGainReduction = -d * d / m_fKneeWidth * (1.f - invRatio) * 0.5f;
                } else if (m_fLevel >= m_fKneeUpper) {
                    // The slope is zero or negative, so a level above the threshold gives a
                    // reduction and never a boost. The gliding threshold softens knob moves here,
                    // while the knee limits jump at once.
                    m_fGainReduction = (m_fLevel - m_fThresholdSmooth) * (invRatio - 1.f);
                } else {
                    m_fGainReduction = 0.f;
                }
                m_fGain = DynUtil::dbToLin(m_fGainReduction);
                if (!look) {
                    w[i] *= m_fGain;
                } else {
                    // Read before advancing, so the delay is the full lookahead length.
                    ring[m_iWrite] = w[i];
                    // With a write index of 10 and a delay of 48 this is -38, which wraps to
                    // 44062.
                    int r = m_iWrite - m_iLookDelay;
                    if (++m_iWrite >= m_iRingLength)
                        m_iWrite = 0;
                    if (r < 0)
                        r += m_iRingLength;
                    const float d = ring[r];
                    // The gain comes from the newest sample and lands on one that entered 1 ms
                    // earlier, so it can begin to fall before a peak comes out.
                    w[i] = d * m_fGain;
                    dd[i] = d;
                }
            }
            // The meter sees the gain of the last sample in the block. Relaxed order is enough,
            // because no other data depends on this value.
            m_fMeterGain.store(m_fGain, std::memory_order_relaxed);
            for (int i = 0; i < n; ++i) {
                m_fMixSmooth += 0.01f * (m_fMix - m_fMixSmooth);
                m_fMakeupSmooth += 0.01f * (m_fMakeupTarget - m_fMakeupSmooth);
                // With lookahead the dry part comes from the delay too, or it would run ahead of
                // the compressed part and comb against it. Without it, x is read before y is
                // written at the same place, so both may be one buffer.
                const float dry = look ? dd[i] : x[pos + i];
                // Make-up acts on the compressed part alone; the dry part keeps its level.
                y[pos + i] = m_fMakeupSmooth * w[i] * m_fMixSmooth + (1.f - m_fMixSmooth) * dry;
                m_outMeter.UpdatePeak(y[pos + i]);
            }
        }
        m_fInPeak.store(m_inMeter.GetCurrentPeak(), std::memory_order_relaxed);
        m_fOutPeak.store(m_outMeter.GetCurrentPeak(), std::memory_order_relaxed);
    });
}

bool FxAdvComp::getRealtimeData(int id, void* dst, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    // An unknown id needs 0 bytes and so can pass the size test above; it is turned away here.
    if (!dst || id < 0 || id > 2)
        return false;
    float v;
    if (id == 1) {
        const float g = m_fMeterGain.load(std::memory_order_relaxed);
        // The floor of 1e-10 keeps zero out of the logarithm and reads as -200 dB before the
        // clamp.
        const float target = 20.f * std::log10(std::max(g, 1e-10f));
        float m = m_fMeterValue.load(std::memory_order_relaxed);
        // Each call moves 60 % of the way, so the needle's speed depends on how often it is
        // polled. From 0 toward -10 it reads -6, then -8.4.
        m += 0.6f * (target - m);
        m_fMeterValue.store(m, std::memory_order_relaxed);
        v = std::clamp(m, -20.f, 0.f);
    } else {
        const float p = (id == 0 ? m_fInPeak : m_fOutPeak).load(std::memory_order_relaxed);
        v = std::clamp(20.f * std::log10(std::max(p, 1e-10f)), -20.f, 3.f);
    }
    std::memcpy(dst, &v, sizeof(float));
    return true;
}

OV_REGISTER_FX(FxAdvComp);
