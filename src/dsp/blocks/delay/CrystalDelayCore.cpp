#include "dsp/blocks/delay/CrystalDelayCore.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kMaxFeedback = 0.99f;
}

CrystalDelayCore::CrystalDelayCore()
{
    line.resizeTo(int(kMaxRate * kLineSeconds) + 1);
    designFilters();
}

void CrystalDelayCore::designFilters()
{
    dcBlock.clear();
    dcBlock.DCBlockSetFc(30.f);
    fbLowPass.clear();
    fbLowPass.setLPF(6000.f);
    lp.clearBuffer();
    hp.clearBuffer();
    lp.setLP(0.f, lpFreq, 0.7f);
    hp.setHP(0.f, hpFreq, 0.7f);
}

void CrystalDelayCore::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return;
    sampleRate = rate;
    // The line never shrinks below its 44.1 kHz length; above 96 kHz it stays at the capacity.
    if (rate > 44100.f)
        lineLength = std::min(int(std::min(rate, kMaxRate) * kLineSeconds), line.count);
    line.clear();
    lpOn = hpOn = false;
    lpFreq = 12000.f;
    hpFreq = 1300.f;
    designFilters();
}

void CrystalDelayCore::setSemitone(float st)
{
    if (!std::isfinite(st))
        return;
    semitone = std::clamp(st, -48.f, 48.f);
    ratio = std::pow(2.f, semitone / 12.f);
}

void CrystalDelayCore::setFeedback(float fb)
{
    if (std::isfinite(fb))
        feedback = std::clamp(fb, -kMaxFeedback, kMaxFeedback);
}

void CrystalDelayCore::setDelayTime(float seconds)
{
    if (std::isfinite(seconds))
        delayTime = std::max(seconds, 0.f);
}

void CrystalDelayCore::setSliceTime(float seconds)
{
    if (std::isfinite(seconds))
        sliceTime = std::max(seconds, 0.f);
}

void CrystalDelayCore::setDryLevel(float v)
{
    if (std::isfinite(v))
        dryLevel = v;
}

void CrystalDelayCore::setWetLevel(float v)
{
    if (std::isfinite(v))
        wetLevel = v;
}

void CrystalDelayCore::setFeedbackLowPassFilt(int on, float freq)
{
    lpOn = on != 0;
    if (std::isfinite(freq) && freq > 0.f)
        lpFreq = freq;
    lp.setLP(0.f, lpFreq, 0.7f);
}

void CrystalDelayCore::setFeedbackHighPassFilt(int on, float freq)
{
    hpOn = on != 0;
    if (std::isfinite(freq) && freq > 0.f)
        hpFreq = freq;
    hp.setHP(0.f, hpFreq, 0.7f);
}

void CrystalDelayCore::reset()
{
    line.clear();
    writeIndex = 0;
    smoothDelay = 0.f;
    countdown = 0.f;
    readPos = 0.f;
    prevReadPos = 0.f;
    y = 0.f;
    fadeSample = 0.f;
    sinceStart = 0.f;
    designFilters(); // zeroes the filter memories as well
}

float CrystalDelayCore::readAt(float pos) const
{
    const float L = float(lineLength);
    if (!(pos >= 0.f && pos < L)) { // also catches NaN
        pos = std::fmod(pos, L);
        if (pos < 0.f)
            pos += L;
        if (!(pos >= 0.f && pos < L))
            pos = 0.f;
    }
    const int i = int(pos);
    if (i >= lineLength)
        return line.data[0];
    const float f = pos - float(i);
    const int j = i + 1 == lineLength ? 0 : i + 1;
    return line.data[i] + f * (line.data[j] - line.data[i]);
}

void CrystalDelayCore::limitTimes()
{
    // The slice start reaches back 2 x (slice + delay) samples: keep that inside the line.
    const float room = float(lineLength) - 4.f;
    sliceLength = std::max(1.f, std::min(sampleRate * sliceTime, room * 0.5f));
    targetDelay = float(2.0 * double(delayTime) * double(sampleRate));
    targetDelay = std::min(targetDelay, std::max(0.f, room - 2.f * sliceLength));
}

void CrystalDelayCore::process(float* in, float* out, int n)
{
    if (n <= 0)
        return;
    limitTimes();
    dcBlock.DCBlockProcess(in, in, n);
    const float L = float(lineLength);
    float* buf = line.data;
    for (int s = 0; s < n; ++s) {
        const float x = in[s];
        smoothDelay += (targetDelay - smoothDelay) * 0.001f;
        if (std::fabs(targetDelay - smoothDelay) < 0.0001f)
            smoothDelay = targetDelay;

        buf[writeIndex] = feedback * y + x;
        if (++writeIndex >= lineLength)
            writeIndex = 0;

        if (countdown <= 0.f) {
            crossfadeLength = std::min(sliceLength * 0.5f, sampleRate * 0.25f);
            prevReadPos = readPos;
            sinceStart = 0.f;
            countdown = sliceLength;
            readPos = float(writeIndex) - 2.f * sliceLength - smoothDelay;
            if (readPos < 0.f)
                readPos += L;
        }

        float wet = readAt(readPos);
        fbLowPass.process(&wet, &wet, 1);
        if (lpOn)
            wet = lp.tick(wet);
        if (hpOn)
            wet = hp.tick(wet);
        y = wet;

        float u = 0.f;
        if (crossfadeLength - sinceStart > 0.f) {
            fadeSample = readAt(prevReadPos);
            prevReadPos += ratio;
            if (prevReadPos >= L)
                prevReadPos -= L;
            u = std::max(0.f, (crossfadeLength - sinceStart) / crossfadeLength);
        } else {
            fadeSample = 0.f;
        }
        const float v = crossfadeLength > 0.f ? std::min(1.f, sinceStart / crossfadeLength) : 1.f;
        sinceStart += 1.f;
        countdown -= 1.f;
        readPos += ratio;
        if (readPos >= L)
            readPos -= L;

        out[s] = x * dryLevel + (v * y + u * fadeSample) * wetLevel;
    }
}
