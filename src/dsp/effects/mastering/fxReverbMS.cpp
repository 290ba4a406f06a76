#include "dsp/effects/mastering/fxReverbMS.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kChunk = DSPLib::kMaxBlockSize;
const int kLineCapacity = DelayFx::capacityFor(fxReverbMS::kLineSeconds);

struct RoomType {
    float roomMin, roomSpan, dampMin, dampSpan, wet;
    float earlyDb, earlyHz, earlySlope, tailDb, tailHz, tailSlope;
};
constexpr RoomType kTypes[3] = {
    {0.3f, 0.4f, 0.65f, 0.3f, 0.5f, -12.5f, 1500.f, 2.f, -6.f, 4500.f, 2.f},
    {0.6f, 0.25f, 0.6f, 0.35f, 0.6f, -12.5f, 1424.f, 1.f, -4.f, 4500.f, 1.f},
    {0.8f, 0.16f, 0.5f, 0.45f, 0.7f, -12.5f, 1424.f, 2.f, -1.5f, 6000.f, 2.f},
};
} // namespace

namespace {
DSPLib::ParamSpec row(int index, float def, int order, float lo = 0.f, float hi = 1.f) {
    static const wchar_t* const kNames[] = {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10", L"11", L"12", L"13"};
    DSPLib::ParamSpec s = DSPLib::knob(kNames[index], def, order);
    s.lo = lo;
    s.hi = hi;
    return s;
}
// Defaults applied in the order 10, 9, 8, 3, 0, 1, 2, 4, 5, 7, 11; the pass filters carry hertz.
const DSPLib::ParamSpec kTable[fxReverbMS::kParams] = {
    row(0, 0.f, 4),     row(1, 0.f, 5),     row(2, 0.83f, 6),   row(3, 0.5f, 3),  row(4, 0.5f, 7),
    row(5, 0.5f, 8),    row(6, 0.f, 11),    row(7, 0.f, 9),     row(8, 0.002f, 2),
    row(9, 22.f, 1, 10.f, 0.45f * DSPLib::kMaxSampleRate), row(10, 22000.f, 0, 10.f, 0.45f * DSPLib::kMaxSampleRate),
    row(11, 1.f, 10),   row(12, 0.f, 11),   row(13, 0.f, 11),
};
} // namespace

fxReverbMS::fxReverbMS()
    : ParamFx(kTable), m_line(size_t(kLineCapacity), 0.f), m_dryCopy(kChunk), m_x(kChunk), m_e(kChunk), m_y(kChunk) {
    m_early.clear();
    onSampleRateChanged();
    m_outGain = 1.f;
    applyDefaults();
    m_curDelay = m_targetDelay;
    m_dryPeak.clear();
    m_wetPeak.clear();
}


void fxReverbMS::apply(int index, float v) {
    switch (index) {
    case 0: {
        const float ms = 100.f * v;
        m_targetDelay = DelayFx::limitDelay(ms / 1000.f * LibCommon::sampleRate, m_lineLength);
        break;
    }
    case 1: applyDamping(); break;
    case 2: m_earlyGain = std::pow(10.f, (v * 36.f - 30.f) / 20.f); break;
    case 3: applyRoom(); break;
    case 4: m_dry = v; break;
    case 5: m_wet = v; break;
    case 7: m_wetOnly = v > 0.5f; break;
    case 8: {
        const int t = int(v * 1000.f);
        if (t >= 0 && t <= 2) {
            m_appliedType = t;
            applyRoomType(t);
        }
        m_roomType = t;
        break;
    }
    case 9:
        m_highPassFade.redesign(m_highPass, [v](FiltBiquad& f) { f.setHP(1.f, Mastering::designHz(v), 3.f); });
        break;
    case 10:
        m_lowPassFade.redesign(m_lowPass, [v](FiltBiquad& f) { f.setLP(1.f, Mastering::designHz(v), 3.f); });
        break;
    default: break; // stored only
    }
}

void fxReverbMS::applyDamping() {
    m_engine.setdamp((1.f - param(1)) * (m_dampMax - m_dampMin) + m_dampMin);
}

void fxReverbMS::applyRoom() { m_engine.setroomsize((m_roomMax - m_roomMin) * param(3) + m_roomMin); }

void fxReverbMS::applyRoomType(int type) {
    const RoomType& t = kTypes[type];
    m_roomMin = t.roomMin;
    m_roomMax = t.roomMin + t.roomSpan;
    m_dampMin = t.dampMin;
    m_dampMax = t.dampMin + t.dampSpan;
    m_tailGain = 0.7f;
    m_engine.setwet(t.wet);
    m_earlyShelfFade.redesign(m_earlyShelf, [&t](FiltBiquad& f) { f.setHS(t.earlyDb, t.earlyHz, t.earlySlope); });
    m_tailShelfFade.redesign(m_tailShelf, [&t](FiltBiquad& f) { f.setHS(t.tailDb, t.tailHz, t.tailSlope); });
    applyRoom();
    applyDamping();
}

void fxReverbMS::setLineForRate() {
    m_lineLength = DelayFx::heldLength(kLineSeconds, LibCommon::sampleRate, kLineCapacity);
    if (m_write >= m_lineLength) m_write = 0;
}

void fxReverbMS::onSampleRateChanged() {
    m_early.clear();
    m_engine.setSampleRate(int(LibCommon::sampleRate));
    setLineForRate();
    // Every design follows the new rate: both pass filters, the room and its shelves, the delay.
    for (int i : {10, 9, 3}) apply(i, param(i));
    applyRoomType(m_appliedType);
    apply(0, param(0));
    m_curDelay = std::min(m_curDelay, DelayFx::maxDelayFor(m_lineLength));
}

void fxReverbMS::reset() {
    m_early.clear();
    m_engine.mute();
    std::fill(m_line.begin(), m_line.end(), 0.f);
    std::fill(m_dryCopy.begin(), m_dryCopy.end(), 0.f);
    m_write = 0;
    m_curDelay = m_targetDelay;
    m_earlyShelf.clearState();
    m_tailShelf.clearState();
    m_lowPass.clearState();
    m_highPass.clearState();
    for (BiquadJumpFade* g : {&m_earlyShelfFade, &m_tailShelfFade, &m_lowPassFade, &m_highPassFade}) g->clear();
}

void fxReverbMS::kernel(const float* in, float* out, int n) {
    float* dry = m_dryCopy.data();
    float* x = m_x.data();
    float* e = m_e.data();
    float* y = m_y.data();
    std::memcpy(dry, in, sizeof(float) * size_t(n));

    // Pre-delay: a delay of d samples reads the input of d samples ago (0 passes it straight).
    float* line = m_line.data();
    const int L = m_lineLength;
    for (int i = 0; i < n; ++i) {
        m_curDelay = DelayFx::glide(m_curDelay, m_targetDelay, 0.01, 0.0001f);
        line[m_write] = dry[i];
        x[i] = DelayFx::readInterp(line, L, m_write, double(m_curDelay));
        if (++m_write >= L) m_write = 0;
    }

    m_early.process(x, nullptr, e, n);
    m_earlyShelfFade.process(m_earlyShelf, e, e, n);

    float* ins[1] = {x};
    float* outs[1] = {y};
    m_engine.vDSP_process(ins, outs, 1, n);
    m_tailShelfFade.process(m_tailShelf, y, y, n);

    const float wetScale = m_wet * m_outGain;
    for (int i = 0; i < n; ++i) y[i] = (m_earlyGain * e[i] + m_tailGain * y[i]) * wetScale;
    m_lowPassFade.process(m_lowPass, y, y, n);
    m_highPassFade.process(m_highPass, y, y, n);

    float wetPeak = 0.f, dryPeak = 0.f;
    for (int i = 0; i < n; ++i) {
        const float d = m_dry * dry[i];
        wetPeak = std::max(wetPeak, std::fabs(y[i]));
        dryPeak = std::max(dryPeak, std::fabs(d));
        out[i] = m_wetOnly ? y[i] : y[i] + d;
    }
    m_wetPeak.raise(wetPeak);
    m_dryPeak.raise(dryPeak);
}

void fxReverbMS::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int channels = std::min(p.iChannels, 1); // one channel per instance
        for (int c = 0; c < channels; ++c)
            for (int pos = 0; pos < p.iSamples; pos += kChunk)
                kernel(p.ppIn[c] + pos, p.ppOut[c] + pos, std::min(kChunk, p.iSamples - pos));
        for (int c = 1; c < p.iChannels; ++c)
            std::memcpy(p.ppOut[c], p.ppOut[0], sizeof(float) * size_t(p.iSamples));
    });
}

bool fxReverbMS::getRealtimeData(int id, void* dst, int size) {
    if (!dst || size < 4 || (id != 12 && id != 13)) return false;
    const float peak = (id == 12 ? m_dryPeak : m_wetPeak).take();
    const float db = 20.f * std::log10(peak);
    std::memcpy(dst, &db, sizeof db);
    return true;
}

std::wstring fxReverbMS::paramText(int index, float v) const {
    switch (index) {
    case 0: return wstringWithFormat(L"%1.0fms", double(100.f * v));
    case 2: return wstringWithFormat(L"%1.1fdB", double(v * 36.f - 30.f));
    case 4:
    case 5: return wstringWithFormat(L"%1.0f%%", double(v * 100.f));
    default: return wstringWithFormat(L"%1.1f", double(v * 10.f));
    }
}

OV_REGISTER_FX(fxReverbMS);
