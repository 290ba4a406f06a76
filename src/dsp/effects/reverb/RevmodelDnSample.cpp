#include "dsp/effects/reverb/RevmodelDnSample.h"

#include <algorithm>
#include <cmath>

DnSampleTankBase::DnSampleTankBase() {
    float* p = storage;
    int k = 0;
    for (int i = 0; i < revmodel::kCombs; ++i, p += capacity(revmodel::kCombTuningL[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kCombs; ++i, p += capacity(revmodel::kCombTuningR[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kAllpasses; ++i, p += capacity(revmodel::kAllpassTuningL[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kAllpasses; ++i, p += capacity(revmodel::kAllpassTuningR[i - 1])) lines[k++] = p;
    for (auto& a : allpassL) a.setfeedback(0.5f);
    for (auto& a : allpassR) a.setfeedback(0.5f);
    rate = kMinRate;
    assignLines();
    mute();
    update();
}

void DnSampleTankBase::assignLines() {
    const float r = float(rate);
    for (int i = 0; i < revmodel::kCombs; ++i) {
        const int lL = revmodel::lengthAt(revmodel::kCombTuningL[i], r);
        const int lR = revmodel::lengthAt(revmodel::kCombTuningR[i], r);
        // With the exchange flag each length still goes with the line sized for it.
        if (!exchange) {
            combL[i].setbuffer(lines[i], lL);
            combR[i].setbuffer(lines[revmodel::kCombs + i], lR);
        } else {
            combL[i].setbuffer(lines[revmodel::kCombs + i], lR);
            combR[i].setbuffer(lines[i], lL);
        }
    }
    const int a0 = 2 * revmodel::kCombs, a1 = a0 + revmodel::kAllpasses;
    for (int i = 0; i < revmodel::kAllpasses; ++i) {
        const int lL = revmodel::lengthAt(revmodel::kAllpassTuningL[i], r);
        const int lR = revmodel::lengthAt(revmodel::kAllpassTuningR[i], r);
        if (!exchange) {
            allpassL[i].setbuffer(lines[a0 + i], lL);
            allpassR[i].setbuffer(lines[a1 + i], lR);
        } else {
            allpassL[i].setbuffer(lines[a1 + i], lR);
            allpassR[i].setbuffer(lines[a0 + i], lL);
        }
    }
}

void DnSampleTankBase::setSampleRate(int newRate) {
    if (newRate < kMinRate || newRate > kMaxRate) return;
    rate = newRate;
    assignLines();
    mute();
}

void DnSampleTankBase::setwet(float v) {
    if (std::isnan(v)) return;
    wet = v * 3.f;
    update();
}

void DnSampleTankBase::setRoomValue(float feedback) {
    // Kept below the 0.98 of the largest room, so no setting reaches a loop gain of 1.
    roomsize = std::clamp(feedback, 0.f, 0.98f);
    update();
}

void DnSampleTankBase::setroomsize(float v) {
    if (std::isnan(v)) return;
    setRoomValue(v * 0.28f + 0.7f);
}

void DnSampleTankBase::setdry(float v) {
    if (!std::isnan(v)) dry = v * 2.f;
}

void DnSampleTankBase::setdamp(float v) {
    if (std::isnan(v)) return;
    damp = std::clamp(v, 0.f, 1.f);
    update();
}

void DnSampleTankBase::setdampf0(float f) {
    if (std::isnan(f)) return;
    dampf0 = f;
    damp = std::clamp(std::exp(-2.f * 3.1415927f * f / float(rate)), 0.f, 1.f);
    update();
}

void DnSampleTankBase::setwidth(float v) {
    if (std::isnan(v)) return;
    width = v;
    update();
}

void DnSampleTankBase::setmode(float v) {
    if (std::isnan(v)) return;
    mode = v;
    update();
}

void DnSampleTankBase::update() {
    wet1 = (width * 0.5f + 0.5f) * wet;
    if (mode >= 0.5f) {
        // Freeze: a lossless loop with the input shut out.
        roomsize1 = 1.f;
        damp1 = 0.f;
        gain = 0.f;
    } else {
        roomsize1 = roomsize;
        damp1 = damp;
        gain = 0.015f;
    }
    // The right filters are kept in step too; a pseudo-stereo tank simply does not run them.
    for (int i = 0; i < revmodel::kCombs; ++i) {
        combL[i].setfeedback(roomsize1);
        combL[i].setdamp(damp1);
        combR[i].setfeedback(roomsize1);
        combR[i].setdamp(damp1);
    }
}

void DnSampleTankBase::mute() {
    for (auto& c : combL) c.mute();
    for (auto& c : combR) c.mute();
    for (auto& a : allpassL) a.mute();
    for (auto& a : allpassR) a.mute();
}

float DnSampleTankBase::step(float x, comb* combs, allpass* aps) {
    x *= gain;
    float s = 0.f;
    for (int k = 0; k < revmodel::kCombs; ++k) s += combs[k].tick(x);
    for (int k = 0; k < revmodel::kAllpasses; ++k) s = aps[k].tick(s);
    return s * wet1;
}

// ---- RevmodelDnSample ----
RevmodelDnSample::RevmodelDnSample() = default;

void RevmodelDnSample::setExchangeFiltCoef(bool on) {
    exchange = on;
    assignLines();
    mute();
}

void RevmodelDnSample::vDSP_process(float** in, float** out, int channels, int n) {
    if (n <= 0) return;
    if (pseudoStereo) {
        for (int i = 0; i < n; ++i) {
            const float y = step((in[0][i] + in[1][i]) * 0.5f, combL, allpassL);
            out[0][i] = y;
            out[1][i] = y;
        }
        return;
    }
    for (int i = 0; i < n; ++i) out[0][i] = step(in[0][i], combL, allpassL);
    if (channels == 2)
        for (int i = 0; i < n; ++i) out[1][i] = step(in[1][i], combR, allpassR);
}

void RevmodelDnSample::process(float** in, float** out, int n) {
    for (int i = 0; i < n; ++i) out[0][i] = step(in[0][i], combL, allpassL);
}

// ---- RevmodelStereoDnSample ----
RevmodelStereoDnSample::RevmodelStereoDnSample() = default;

void RevmodelStereoDnSample::setroomsize_roomMic(float v) {
    if (!std::isnan(v)) setRoomValue(v * 0.455f + 0.15f);
}

void RevmodelStereoDnSample::setroomsize_default(float v) {
    if (!std::isnan(v)) setRoomValue(v * 0.15f + 0.15f);
}

void RevmodelStereoDnSample::vDSP_process(float** in, float** out, int channels, int n) {
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) out[0][i] = step(in[0][i], combL, allpassL);
    if (channels == 2)
        for (int i = 0; i < n; ++i) out[1][i] = step(in[1][i], combR, allpassR);
}
