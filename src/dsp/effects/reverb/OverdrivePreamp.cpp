#include "dsp/effects/reverb/OverdrivePreamp.h"

#include "dsp/blocks/resample/OversampleFrame.h"

#include <algorithm>
#include <cmath>

OverdrivePreamp::OverdrivePreamp() {
    m_over.assign(size_t(kFactor * kMaxBlock), 0.f);
    init();
}

void OverdrivePreamp::setLimits(float upper, float lower) {
    m_upper = upper;
    m_lower = lower;
    const float kHi = upper - 0.1f, kLo = lower + 0.1f;
    const float aHi = upper - kHi;
    const float aLo = std::fabs(lower) - std::fabs(kLo);
    // Each knee leaves with slope 1 and bends toward its limit.
    m_clipper = RationalClipper::general(kHi, aHi, 1.f, aHi, kLo, aLo, 1.f, aLo);
}

void OverdrivePreamp::init() {
    for (auto& c : m_ch) {
        c.inHP.setHPF(5.f);
        c.outHP.setHPF(5.f);
        OversampleFrame::setFactor(c.up, c.down, kFactor);
        c.lowShelf.setLS(0.f, 200.f, 1.5f);
        c.highShelf.setHS(0.f, 4000.f, 3.f);
    }
    m_gain = 1.f;
    m_lowDb = m_highDb = 0.f;
    setLimits(10.f, -10.f);
}

void OverdrivePreamp::setDrive(float xf) {
    const double x = xf;
    double db = 0.0, up = 0.5, lo = -0.6, ls = 0.0, hs = 0.0;
    if (x <= 0.25) {
        const double t = 4.0 * x;
        db = 6.0 * t;
        up = 10.0 - 9.5 * t;
        lo = -10.0 + 9.4 * t;
    } else if (x <= 0.5) {
        const double t = 4.0 * (x - 0.25);
        db = 6.0 + 6.0 * t;
        ls = hs = -6.0 * t;
    } else if (x <= 0.75) {
        const double t = 4.0 * (x - 0.5);
        db = 12.0 + 12.0 * t;
        ls = -6.0;
        hs = -6.0 - 6.0 * t;
    } else {
        const double t = 4.0 * (x - 0.75);
        db = 24.0 + 12.0 * t;
        ls = -6.0;
        hs = -12.0;
    }
    m_gain = float(std::pow(10.0, db / 20.0));
    setLimits(float(up), float(lo));
    m_lowDb = float(ls);
    m_highDb = float(hs);
    for (auto& c : m_ch) {
        c.lowShelf.setLS(m_lowDb, 200.f, 1.5f);
        c.highShelf.setHS(m_highDb, 4000.f, 3.f);
    }
}

void OverdrivePreamp::clear() {
    for (auto& c : m_ch) {
        c.inHP.clearState();
        c.outHP.clearState();
        c.lowShelf.clearState();
        c.highShelf.clearState();
        c.up.clearHistory();
        c.down.clearHistory();
    }
}

void OverdrivePreamp::run(Channel& c, float* x, int n) {
    float* o = m_over.data();
    const int m = kFactor * n;
    c.inHP.HPF_Process(x, x, n);
    c.lowShelf.process(x, x, n);
    c.highShelf.process(x, x, n);
    OversampleFrame::up(c.up, o, kFactor, x, n);
    for (int i = 0; i < m; ++i) o[i] = clip(o[i]);
    OversampleFrame::down(c.down, o, kFactor, x, n);
    c.outHP.HPF_Process(x, x, n);
}

void OverdrivePreamp::process(float** io, int n, int channels) {
    const int chs = std::clamp(channels, 0, 2);
    for (int ch = 0; ch < chs; ++ch)
        for (int pos = 0; pos < n; pos += kMaxBlock) run(m_ch[ch], io[ch] + pos, std::min(kMaxBlock, n - pos));
}
