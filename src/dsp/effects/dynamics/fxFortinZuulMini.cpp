/*
 * Mutes a signal below a threshold with a downward expander whose slope changes over time. The
 * detector turns the input into one gain per sample, and the outer process() multiplies the first
 * channel by it in chunks that fit the gain buffer. Below the threshold the slope moves towards an
 * open or a closed value, depending on whether the level still shows activity. The single knob
 * sets the threshold, while the time constants depend only on the sample rate and must be
 * recomputed when it changes.
 */
#include "dsp/effects/dynamics/fxFortinZuulMini.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"

namespace {
float coefFor(float seconds, int rate) { return float(1.0 - std::exp(-1.0 / (double(rate) * double(seconds)))); }
int truncatedRate() { return int(LibCommon::sampleRate); }
} // namespace

// 0.0062 is what thresholdFor() gives for the default knob: 0.0008 + 0.036 * (0.4 - 0.25).
fxFortinZuulMini::filtControl::filtControl() : thresholdLevel(20.f * std::log10(0.0062f)) {}

// Both forms must change together: the level in dB is compared in process(), the linear value
// widens the activity margin there. t has to be above 0 for the logarithm.
void fxFortinZuulMini::filtControl::SetThreshold(float t) {
    threshold = t;
    thresholdLevel = 20.f * std::log10(t);
}
void fxFortinZuulMini::filtControl::SetAttack(float s, int r) { attackCoef = coefFor(s, r); }
void fxFortinZuulMini::filtControl::SetRelease(float s, int r) { releaseCoef = coefFor(s, r); }
void fxFortinZuulMini::filtControl::SetCompRateAttack(float s, int r) { compRateAttackCoef = coefFor(s, r); }
void fxFortinZuulMini::filtControl::SetCompRateReleaseSlow(float s, int r) { compRateSlowCoef = coefFor(s, r); }
void fxFortinZuulMini::filtControl::SetCompRateReleaseFast(float s, int r) { compRateFastCoef = coefFor(s, r); }
// Length in whole samples: 0.02 s at 48000 Hz gives 960.
void fxFortinZuulMini::filtControl::SetSNRCheckLength(float s, int r) { snrCheckLength = int(std::floor(s * float(r))); }

void fxFortinZuulMini::filtControl::process(const float* in, float* out, unsigned n) {
    // Worked on in a local and stored once at the end, so readers see the state after the block's
    // last sample.
    int open = gateOpen.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < n; ++i) {
        const float x = in[i];
        const float a = std::fabs(x);
        smoothedThresholdLevel = float(double(smoothedThresholdLevel) +
                                       0.01 * double(thresholdLevel - smoothedThresholdLevel));
        envelope -= releaseCoef * envelope;
        if (a > envelope)
            envelope += attackCoef * (a - envelope);
        level = DynUtil::levelDb(envelope);
        const float activityAtStart = activity;
        // Above the threshold the gain is unity at once and the slope stays where it was. Below it
        // compRate is the dB of reduction per dB of shortfall: 6 dB under at slope 2 gives -12 dB.
        if (level > thresholdLevel) {
            open = 1;
            gainReduction = 0.f;
        } else {
            // While the threshold glides up past the level the gate must not boost.
            gainReduction = std::min(0.f, -compRate * (smoothedThresholdLevel - level));
            // A signal under the threshold that is still active keeps the gate reported as open
            // and eases the slope towards its open value.
            if (activity > 0.5f) {
                compRate += compRateAttackCoef * (openCompRate - compRate);
                open = 1;
            } else {
                // Far from the closed slope the step is tiny and grows as the distance shrinks, so
                // closing starts gently and speeds up; the last 0.5 is an ordinary exponential
                // approach. In the power branch the distance exceeds 0.5, so the divisor stays
                // above 2.7 and cannot reach zero.
                if (compRate >= closedCompRate - 0.5f)
                    compRate += compRateSlowCoef * (closedCompRate - compRate);
                else
                    compRate = float(double(compRate) +
                                     double(compRateFastCoef) *
                                         std::pow(1.0 / double(closedCompRate + 2.2f - compRate), 4.68));
                open = 0;
            }
        }
        gain = float(std::pow(10.0, double(gainReduction) / 20.0));
        out[i] = gain;
        // While inactive, this runs on every sample; once active, the verdict is held until the
        // counter passes snrCheckLength, which keeps the gate from chattering.
        if (activityAtStart < 0.5f || counter > snrCheckLength) {
            if (std::fabs(level - previousLevel) > 0.2f)
                activity = level > thresholdLevel - 20.f - 30.f * threshold ? 1.f : 0.f;
            else
                activity = 0.f;
            counter = 0;
        }
        previousLevel = level;
        ++counter;
    }
    gateOpen.store(open, std::memory_order_relaxed);
}

void fxFortinZuulMini::filtControl::clearState() {
    // Starts at the closed slope, so quiet input is held down from the first sample. The threshold
    // and its glide are kept.
    compRate = closedCompRate;
    level = -96.f;
    previousLevel = 0.f;
    envelope = 0.f;
    gain = 1.f;
    activity = 0.f;
    gateOpen.store(0, std::memory_order_relaxed);
    counter = 0;
}

void fxFortinZuulMini::reset() { m_detector.clearState(); }

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.4f)};
} // namespace

fxFortinZuulMini::fxFortinZuulMini() : ParamFx(kParams) {
    // Sized once for the largest block so the audio path never allocates.
    m_gain.resizeTo(DynUtil::kMaxBlock);
    applyDefaults();
    applyTimes();
}

// Four straight pieces that meet at their joints (0.0008, 0.0098 and 0.142), so the threshold
// never jumps as the knob turns. It runs from 0.00013 (-78 dB) to 0.44 (-7 dB), with the finest
// control at the low end.
float fxFortinZuulMini::thresholdFor(float k) {
    const double x = double(DSPLib::clampParam(k));
    double t;
    if (x <= 0.25)
        t = 0.00013 + 0.00268 * x;
    else if (x <= 0.5)
        t = 0.0008 + 0.036 * (x - 0.25);
    else if (x <= 0.75)
        t = 0.0098 + 0.5288 * (x - 0.5);
    else
        t = 0.142 + 1.192 * (x - 0.75);
    return float(t);
}

void fxFortinZuulMini::applyTimes() {
    const int R = truncatedRate();
    m_detector.SetAttack(m_fAttack, R);
    m_detector.SetRelease(m_fRelease, R);
    m_detector.SetCompRateAttack(m_fCompRateAttack, R);
    m_detector.SetCompRateReleaseSlow(m_fCompRateSlow, R);
    m_detector.SetCompRateReleaseFast(m_fCompRateFast, R);
    m_detector.SetSNRCheckLength(0.02f, R);
}

void fxFortinZuulMini::onSampleRateChanged() { applyTimes(); }

void fxFortinZuulMini::onParameter(int, float x) {
    m_fThreshold = thresholdFor(x);
    m_detector.SetThreshold(m_fThreshold);
}

void fxFortinZuulMini::process(const ProcessParam& p) {
    if (p.iChannels < 1 || p.iSamples <= 0 || !p.ppIn || !p.ppOut)
        return;
    processWithFade(p, [&] {
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int pos = 0; pos < p.iSamples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, p.iSamples - pos);
            m_detector.process(in + pos, m_gain.data, unsigned(n));
            for (int i = 0; i < n; ++i)
                out[pos + i] = in[pos + i] * m_gain.data[i];
        }
    });
}

bool fxFortinZuulMini::getRealtimeData(int id, void* dst, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (id != 0 || !dst)
        return false;
    const int v = CheckGateOpen();
    // This value is an int, not a float dB reading, so the caller's buffer must be read as one.
    std::memcpy(dst, &v, sizeof(int));
    return true;
}

OV_REGISTER_FX(fxFortinZuulMini);
