#include "dsp/effects/amps_designer/HDEngineCab.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

#include "dsp/effects/amps_designer/DesignerMeterLanes.h"
#include "dsp/framework/EmbeddedFx.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {

constexpr int kMaxHostBlock = RateBridge::kMaxHost;
// Internal samples one piece may produce (pieces are shortened at low host rates).
constexpr int kInnerCapacity = 4 * kMaxHostBlock + 16;

struct Room {
    float size, level, preDelay;
    int variant;
};
// Per cabinet: which name entry (1x12, 2x12, 4x12) and the room's size, level and pre-delay.
constexpr Room kRooms[18] = {
    {0.11f, 0.3f, 0.16f, 2}, {0.11f, 0.3f, 0.005f, 2}, {0.5f, 0.8f, 0.75f, 2}, {0.5f, 0.3f, 0.42f, 0},
    {0.5f, 0.4f, 0.35f, 2},  {0.35f, 0.4f, 0.35f, 2},  {0.5f, 0.5f, 0.45f, 1}, {0.3f, 0.34f, 0.39f, 2},
    {0.4f, 0.3f, 0.35f, 2},  {0.4f, 0.3f, 0.33f, 2},   {0.6f, 0.8f, 0.35f, 2}, {0.57f, 0.3f, 0.2f, 2},
    {0.2f, 0.4f, 0.18f, 2},  {0.2f, 0.4f, 0.18f, 2},   {0.5f, 0.5f, 0.45f, 1}, {0.5f, 0.5f, 0.45f, 1},
    {0.5f, 0.5f, 0.45f, 1},  {0.5f, 0.5f, 0.45f, 1},
};

enum class V { HP, PK, LS, HS };
struct Eq {
    V kind;
    float f, g, q;
};
constexpr Eq kFlat = {V::PK, 500.f, 0.f, 0.7f};
using Voicing = Eq[9];

constexpr Voicing kVoiceCombo = {{V::LS, 100, 0, 3.5f},    {V::PK, 4752, -4.2f, 20}, {V::PK, 400, -6.5f, 3.8f},
                                 {V::PK, 680, 1.2f, 1},    {V::PK, 1310, -8, 5.9f},  {V::PK, 2109, -4.5f, 5},
                                 {V::PK, 3117, -4.5f, 15}, {V::HS, 11500, -4, 4},    {V::HS, 14500, -11, 2}};
constexpr Voicing kVoiceMark = {{V::HP, 105, 0, 0.82f}, {V::PK, 222, -8, 10},    {V::PK, 3104, -3.5f, 8.5f},
                                {V::HS, 14000, -16.5f, 2.4f}, {V::PK, 7000, 2.1f, 0.7f}, kFlat, kFlat, kFlat, kFlat};
constexpr Voicing kVoicings[18] = {
    {{V::HP, 62, 0, 0.7f}, {V::PK, 196.16f, 0, 3.8f}, {V::PK, 1007.6f, 0, 5}, {V::PK, 735, -2.15f, 4.5f},
     {V::PK, 4500, 1.85f, 0.7f}, {V::PK, 350, 0, 2}, {V::PK, 500, 0, 2}, {V::HS, 12100, -18.5f, 3}, kFlat},
    {{V::HP, 104, 0, 0.7f}, {V::PK, 178.15f, -2.35f, 3.5f}, {V::PK, 234.36f, -2.7f, 3.2f}, {V::PK, 750, -3.9f, 2.8f},
     {V::PK, 1400, 1, 1}, {V::PK, 2257, -1.9f, 3}, {V::PK, 5800, 1.8f, 0.7f}, {V::HS, 11800, -21, 2.7f}, kFlat},
    {{V::HP, 82, 0, 0.7f}, {V::PK, 220.46f, -2, 3.2f}, {V::PK, 1007.6f, -2.47f, 4.5f}, {V::PK, 1675.3f, -2.37f, 6},
     {V::PK, 1400, 0, 1}, {V::PK, 2000, 0, 1}, {V::PK, 5800, 3.5f, 0.7f}, {V::HS, 11000, -21, 2.7f}, kFlat},
    {{V::LS, 30, -5, 3.5f}, {V::PK, 5800, 2.8f, 0.65f}, {V::HS, 12000, -21, 2.6f}, {V::PK, 750, 0, 2.8f},
     {V::PK, 1400, 0, 1}, {V::PK, 2257, 0, 3}, {V::PK, 5800, 0, 0.7f}, {V::HS, 11800, 0, 2.7f}, kFlat},
    {{V::HP, 75, 0, 1.1f}, {V::PK, 720, -3.8f, 3}, {V::PK, 1253, -4, 5.2f}, {V::PK, 3000, 0.6f, 0.7f},
     {V::PK, 5200, 3.2f, 1}, {V::HS, 12100, -23, 2.6f}, kFlat, kFlat, kFlat},
    {{V::HP, 90, 0, 0.7f}, {V::PK, 130, -1.5f, 5.8f}, {V::PK, 164, -2.2f, 5.2f}, {V::PK, 266, -13.5f, 9.6f},
     {V::PK, 391, -6.5f, 12.5f}, {V::PK, 5500, 0.5f, 0.7f}, {V::HS, 13500, -15, 2.6f}, kFlat, kFlat},
    {kVoiceCombo[0], kVoiceCombo[1], kVoiceCombo[2], kVoiceCombo[3], kVoiceCombo[4], kVoiceCombo[5], kVoiceCombo[6],
     kVoiceCombo[7], kVoiceCombo[8]},
    {{V::HP, 110, 0, 0.8f}, {V::PK, 476, -3.3f, 8}, {V::PK, 784, -3.5f, 8.5f}, {V::PK, 1078, 2, 5.5f},
     {V::HS, 10000, -28, 3}, {V::PK, 4000, 3.5f, 0.7f}, kFlat, kFlat, kFlat},
    {{V::HP, 81, 0, 0.7f}, {V::PK, 128, 2.5f, 6}, {V::PK, 166, 1.15f, 8}, {V::PK, 540, -2.75f, 2.8f},
     {V::PK, 316, -9.5f, 10}, {V::PK, 686, -4, 5.2f}, {V::PK, 2548, -3, 9}, {V::PK, 4055, -5, 14}, {V::PK, 5995, -7, 15}},
    {{V::HP, 115, 0, 0.86f}, {V::PK, 645, -1.95f, 3.5f}, {V::PK, 870, -1.95f, 3.5f}, {V::PK, 5500, 1.9f, 0.7f},
     {V::HS, 12100, -21, 2.6f}, kFlat, kFlat, kFlat, kFlat},
    {{V::HP, 100, 0, 0.7f}, {V::PK, 650, -3.8f, 2.5f}, {V::PK, 920, -3.8f, 2.5f}, {V::PK, 5500, 1, 0.7f},
     {V::HS, 12100, -18, 2.6f}, kFlat, kFlat, kFlat, kFlat},
    {{V::HP, 101, 0, 0.92f}, {V::PK, 212, -1.8f, 3.2f}, {V::PK, 292, -2, 2.6f}, {V::PK, 695, -4.4f, 3.5f},
     {V::PK, 1360, -2.9f, 5.2f}, {V::PK, 2516, -0.8f, 6}, {V::PK, 3400, -0.9f, 7}, {V::HS, 12100, -23, 2.6f},
     {V::PK, 5200, 3.5f, 1}},
    {kVoiceMark[0], kVoiceMark[1], kVoiceMark[2], kVoiceMark[3], kVoiceMark[4], kVoiceMark[5], kVoiceMark[6],
     kVoiceMark[7], kVoiceMark[8]},
    {kVoiceMark[0], kVoiceMark[1], kVoiceMark[2], kVoiceMark[3], kVoiceMark[4], kVoiceMark[5], kVoiceMark[6],
     kVoiceMark[7], kVoiceMark[8]},
    {kVoiceCombo[0], kVoiceCombo[1], kVoiceCombo[2], kVoiceCombo[3], kVoiceCombo[4], kVoiceCombo[5], kVoiceCombo[6],
     kVoiceCombo[7], kVoiceCombo[8]},
    {kVoiceCombo[0], kVoiceCombo[1], kVoiceCombo[2], kVoiceCombo[3], kVoiceCombo[4], kVoiceCombo[5], kVoiceCombo[6],
     kVoiceCombo[7], kVoiceCombo[8]},
    {kVoiceCombo[0], kVoiceCombo[1], kVoiceCombo[2], kVoiceCombo[3], kVoiceCombo[4], kVoiceCombo[5], kVoiceCombo[6],
     kVoiceCombo[7], kVoiceCombo[8]},
    {kVoiceCombo[0], kVoiceCombo[1], kVoiceCombo[2], kVoiceCombo[3], kVoiceCombo[4], kVoiceCombo[5], kVoiceCombo[6],
     kVoiceCombo[7], kVoiceCombo[8]},
};

// A frequency of the 44100 Hz stream, designed at the framework rate.
void designVoice(FiltBiquad& f, const Eq& e)
{
    const float fr = e.f * LibCommon::sampleRate / HDEngineCab::kInternalRate;
    switch (e.kind) {
    case V::HP: f.setHP(0.f, fr, e.q); break;
    case V::PK: f.setPK(e.g, fr, e.q); break;
    case V::LS: f.setLS(e.g, fr, e.q); break;
    case V::HS: f.setHS(e.g, fr, e.q); break;
    }
}

int decodeMic(float x)
{
    const long r = std::lround(double(x) * 1000.0);
    return r >= 0 && r <= 3 ? int(r) + 1 : 0;
}

std::wstring levelText(float storedDb, float x) { return x > 0.f ? wstringWithFormat(L"%1.1f dB", double(storedDb)) : L"-Inf dB"; }

std::wstring panText(float x)
{
    if (x < 0.5f) return wstringWithFormat(L"%1.1f L", double((1.f - 2.f * x) * 90.f));
    if (x > 0.5f) return wstringWithFormat(L"%1.1f R", double((2.f * x - 1.f) * 90.f));
    return L"0 (Center)";
}

const wchar_t* const kMicNames1[] = {L"Bypass (Mic1)", L"SM57 (Mic1)", L"MD421 (Mic1)", L"R121 (Mic1)", L"C414 (Mic1)"};
const wchar_t* const kMicNames2[] = {L"Bypass (Mic2)", L"SM57 (Mic2)", L"MD421 (Mic2)", L"R121 (Mic2)", L"C414 (Mic2)"};

// Microphone types: SM57, MD421, R121, C414, and none at the top of the list.
constexpr float kMicValues[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f};
constexpr float kCabValues[] = {0.f,    0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f,
                                0.009f, 0.010f, 0.011f, 0.012f, 0.013f, 0.014f, 0.015f, 0.016f, 0.017f};
constexpr const wchar_t* kNames[] = {L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8", L"9",
                                     L"10", L"11", L"12", L"13", L"14", L"15", L"16", L"17", L"18"};
// Text of a continuous value comes from paramText; the rows give names, defaults and lists.
const DSPLib::ParamSpec kTable[HDEngineCab::kNumParams] = {
    DSPLib::choice(kNames[0], 0.f, kCabValues),   DSPLib::knob(kNames[1], 0.75f),
    DSPLib::choice(kNames[2], 0.f, DSPLib::kOffOn), DSPLib::choice(kNames[3], 0.f, kMicValues),
    DSPLib::knob(kNames[4], 0.75f),               DSPLib::choice(kNames[5], 0.f, DSPLib::kOffOn),
    DSPLib::knob(kNames[6], 0.f),                 DSPLib::knob(kNames[7], 0.f),
    DSPLib::knob(kNames[8], 0.5f),                DSPLib::choice(kNames[9], 0.001f, kMicValues),
    DSPLib::knob(kNames[10], 0.75f),              DSPLib::choice(kNames[11], 1.f, DSPLib::kOffOn),
    DSPLib::knob(kNames[12], 0.f),                DSPLib::knob(kNames[13], 0.f),
    DSPLib::knob(kNames[14], 0.5f),               DSPLib::knob(kNames[15], 0.5f),
    DSPLib::choice(kNames[16], 0.f, DSPLib::kOffOn), DSPLib::knob(kNames[17], 0.5f),
    DSPLib::choice(kNames[18], 0.f, DSPLib::kOffOn),
};


} // namespace

void HDEngineCab::Bridge::setRates(float hostRate, float internalRate)
{
    if (!(std::isfinite(hostRate) && std::isfinite(internalRate)) || hostRate <= 0.f || internalRate <= 0.f)
        return;
    const auto h = int64_t(std::llround(double(hostRate) * 1000.0));
    const auto r = int64_t(std::llround(double(internalRate) * 1000.0));
    if (h <= 0 || r <= 0) return;
    const int64_t g = std::gcd(h, r);
    const double t = double(m_frames) / double(m_den);
    m_num = r / g;
    m_den = h / g;
    m_frames = int64_t(std::floor(t * double(m_den))) % m_den;
    seek();
    makeTables();
}

void HDEngineCab::Bridge::makeTables()
{
    m_tabCount.clear();
    m_tabTotal.clear();
    m_tabHost.clear();
    m_tabFrac.clear();
    m_tabBack.clear();
    constexpr int64_t kMaxPeriod = 8192;
    if (m_den > kMaxPeriod || m_num > kMaxPeriod || m_num > 255 * m_den) return;
    m_tabCount.resize(size_t(m_den));
    m_tabTotal.resize(size_t(m_den) + 1);
    m_tabFrac.resize(size_t(m_den));
    m_tabBack.reserve(size_t(m_num));
    m_tabHost.reserve(size_t(m_num));
    const double twoNum = 2.0 * double(m_num);
    for (int64_t f = 1; f <= m_den; ++f) {
        // The state down() holds after stepping to frame f of the period.
        const int64_t pos2 = 2 * f * m_num + m_den;
        const int64_t before = (pos2 - 2 * m_num) / (2 * m_den), after = pos2 / (2 * m_den);
        for (int64_t k = before + 1; k <= after; ++k) {
            m_tabBack.push_back(double(pos2 - 2 * k * m_den) / twoNum);
            m_tabHost.push_back(int(f - 1));
        }
        m_tabCount[size_t(f - 1)] = int(after - before);
        m_tabTotal[size_t(f - 1)] = int(before);
        m_tabFrac[size_t(f - 1)] = float(double(pos2 - 2 * after * m_den) / double(2 * m_den));
    }
    m_tabTotal[size_t(m_den)] = int(m_tabBack.size());
}

void HDEngineCab::Bridge::seek()
{
    m_pos2 = 2 * m_frames * m_num + m_den;
    m_q = m_pos2 / (2 * m_den);
    m_r = m_pos2 % (2 * m_den);
}

void HDEngineCab::Bridge::clear()
{
    m_frames = 0;
    seek();
    m_xPrev = 0.f;
    m_yA[0] = m_yA[1] = m_yB[0] = m_yB[1] = 0.f;
}

int HDEngineCab::Bridge::down(const float* in, int n, float* out)
{
    int m = 0;
    if (!m_tabCount.empty() && n > 0) {
        // The period's tables: the same values the stepping below computes. Up to the period's
        // end at a time: its counts and fractions copied for up(), then each internal sample
        // from the two host samples around it (no branch on the counts).
        int f = int(m_frames);
        const int den = int(m_den);
        const float xPrev = m_xPrev;
        for (int i = 0; i < n;) {
            const int seg = std::min(n - i, den - f);
            std::copy_n(m_tabCount.data() + f, seg, m_counts + i);
            std::copy_n(m_tabFrac.data() + f, seg, m_fracs + i);
            const int shift = i - f;
            for (int k = m_tabTotal[size_t(f)], end = m_tabTotal[size_t(f + seg)]; k < end; ++k) {
                const int at = m_tabHost[size_t(k)] + shift;
                const float x = in[at];
                const float prev = at > 0 ? in[at - 1] : xPrev;
                out[m++] = float(double(x) + (double(prev) - double(x)) * m_tabBack[size_t(k)]);
            }
            i += seg;
            f += seg;
            if (f == den) f = 0;
        }
        m_xPrev = in[n - 1];
        m_frames = f;
        seek();
        return m;
    }
    const double twoNum = 2.0 * double(m_num);
    const int64_t step = 2 * m_num, wrap = 2 * m_den;
    for (int i = 0; i < n; ++i) {
        const int64_t before = m_q;
        ++m_frames;
        m_pos2 += step;
        m_r += step;
        while (m_r >= wrap) {
            m_r -= wrap;
            ++m_q;
        }
        const int64_t after = m_q, pos2 = m_pos2;
        const float x = in[i];
        for (int64_t k = before + 1; k <= after; ++k) {
            // How far the k-th internal sample lies back towards the previous host sample.
            const double back = double(pos2 - 2 * k * m_den) / twoNum;
            out[m++] = float(double(x) + (double(m_xPrev) - double(x)) * back);
        }
        m_xPrev = x;
        m_counts[i] = int(after - before);
        m_fracs[i] = float(double(pos2 - 2 * after * m_den) / double(2 * m_den));
        if (m_frames == m_den) {
            // A whole period: the position is integral again.
            m_frames = 0;
            seek();
        }
    }
    return m;
}

void HDEngineCab::Bridge::up(int side, float* buf, int m, float* out, int n)
{
    // With the kept pair in front of the internal samples, the pair after t samples taken is
    // buf[t], buf[t + 1]: no selects, and each frame's read waits only on the count.
    buf[0] = m_yA[side];
    buf[1] = m_yB[side];
    int t = 0;
    for (int i = 0; i < n; ++i) {
        t = std::min(t + m_counts[i], m);
        const float a = buf[t], b = buf[t + 1];
        out[i] = a + (b - a) * m_fracs[i];
    }
    m_yA[side] = buf[t];
    m_yB[side] = buf[t + 1];
}

void HDEngineCab::Bridge::upBoth(float* bufL, float* bufR, int m, float* outL, float* outR, int n)
{
    // up() of both sides in one pass: the counts walked once.
    bufL[0] = m_yA[0];
    bufL[1] = m_yB[0];
    bufR[0] = m_yA[1];
    bufR[1] = m_yB[1];
    int t = 0;
    for (int i = 0; i < n; ++i) {
        t = std::min(t + m_counts[i], m);
        const float f = m_fracs[i];
        const float a = bufL[t], b = bufL[t + 1], c = bufR[t], d = bufR[t + 1];
        outL[i] = a + (b - a) * f;
        outR[i] = c + (d - c) * f;
    }
    m_yA[0] = bufL[t];
    m_yB[0] = bufL[t + 1];
    m_yA[1] = bufR[t];
    m_yB[1] = bufR[t + 1];
}

void HDEngineCab::Level::set(float x)
{
    if (x > 0.5f) {
        db = (x - 0.5f) * 60.f - 15.f;
        target = (float)std::pow(10.0, double(db) / 20.0);
    } else if (x > 0.25f) {
        db = (x - 0.25f) * 180.f - 60.f;
        target = (float)std::pow(10.0, double(db) / 20.0);
    } else {
        target = 0.004f * x;
        db = target > 0.000001f ? 20.f * std::log10(target) : -120.f;
    }
}

HDEngineCab::HDEngineCab() : ParamFx(kTable)
{
    for (auto& m : m_meterOut) m.store(0.f, std::memory_order_relaxed);
    for (AutoBuffer* b : {&m_mono, &m_buf1, &m_buf2, &m_roomL, &m_roomR, &m_spareL, &m_spareR, &m_inner,
                          &m_innerL, &m_innerR})
        b->resizeTo(kInnerCapacity);
    m_room.powerOn(true);
    // Both microphones' centre responses and the room response convolve the same input.
    m_mic1.shareInputWith(m_mic1);
    m_mic2.shareInputWith(m_mic1);
    onSampleRateChanged();
    applyDefaults();
}

void HDEngineCab::onSampleRateChanged()
{
    const float fs = LibCommon::sampleRate;
    m_mic1.setSampleRate(fs);
    m_mic2.setSampleRate(fs);
    m_room.setSampleRate(fs);
    m_room.fxOnSampleRateChanged();
    const float k = (float)(1.0 - std::exp(-1.0 / (0.01 * 44100.0)));
    for (Level* l : {&m_outL, &m_outR, &m_lev1, &m_lev2}) l->k = k;
    const float a = (float)(1.0 - std::exp(-1.0 / (0.0500100031 * 44100.0)));
    for (int k = 0; k < kNumMeters; ++k) m_attack[k] = m_release[k] = a;
    m_bridged = fs != kInternalRate;
    m_bridge.setRates(fs, kInternalRate);
    m_bridge.clear();
}

void HDEngineCab::onParameter(int index, float x)
{
    switch (index) {
    case 0: {
        const int cabinet = std::min(18, int(std::lround(double(x) * 1000.0)) + 1);
        // Another cabinet's voicing starts from silence: the memory of the last one, run through
        // the new designs (some low and steep), rang out some 50 dB over the signal.
        if (cabinet != m_cabinet) clearVoicing();
        m_cabinet = cabinet;
        updateCabinet();
        break;
    }
    case 1: m_outL.set(x); m_outR.set(x); break;
    // The output mute: both outputs fall silent above 0.5.
    case 2: m_outL.mute = m_outR.mute = x > 0.5f; break;
    case 3: m_mic1Type = decodeMic(x); updateCabinet(); break;
    case 4: m_lev1.set(x); break;
    case 5: m_lev1.mute = x > 0.5f; break;
    case 6:
    case 7: m_mic1.setPosition(param(6), 0.f, param(7)); break;
    case 8: m_pan1Target = x; break;
    case 9: m_mic2Type = decodeMic(x); updateCabinet(); break;
    case 10: m_lev2.set(x); break;
    case 11: m_lev2.mute = x > 0.5f; break;
    case 12:
    case 13: m_mic2.setPosition(param(12), 0.f, param(13)); break;
    case 14: m_pan2Target = x; break;
    case 15: m_roomTarget = x; break;
    case 16: m_roomMute = x >= 0.5f; break;
    case 17: m_room.setParameter(6, x); break;
    case 18:
        // Likewise when it comes back on: its memory is from whenever it last ran.
        if (x >= 0.5f && !m_studio) clearVoicing();
        m_studio = x >= 0.5f;
        break;
    default: break;
    }
}

void HDEngineCab::clearVoicing()
{
    for (int k = 0; k < 9; ++k) {
        m_voiceL[k].clearState();
        m_voiceR[k].clearState();
    }
}

void HDEngineCab::updateCabinet()
{
    const Room& r = kRooms[m_cabinet - 1];
    m_mic1.setType(unsigned(m_cabinet), unsigned(r.variant), 1, unsigned(m_mic1Type));
    m_mic2.setType(unsigned(m_cabinet), unsigned(r.variant), 1, unsigned(m_mic2Type));
    m_room.setParameter(3, r.size);
    m_room.setParameter(0, r.level);
    m_room.setParameter(7, r.preDelay);
    for (int k = 0; k < 9; ++k) {
        designVoice(m_voiceL[k], kVoicings[m_cabinet - 1][k]);
        designVoice(m_voiceR[k], kVoicings[m_cabinet - 1][k]);
    }
}

std::wstring HDEngineCab::paramText(int index, float x) const
{
    Level l;
    l.set(x);
    switch (index) {
    case 0: {
        // The name of the entry this value and mic 1's type select.
        HDEngineCabSim probe;
        const int cab = std::min(18, int(std::lround(double(x) * 1000.0)) + 1);
        probe.setType(unsigned(cab), unsigned(kRooms[cab - 1].variant), 1, unsigned(m_mic1Type));
        return wstringWithFormat(L"%s", probe.getName());
    }
    case 1: return levelText(l.db, x);
    case 2: return x > 0.5f ? L"Mute" : L"Unmute";
    case 3: return kMicNames1[decodeMic(x)];
    case 4: return levelText(l.db, x);
    case 5: return x > 0.5f ? L"Mute (Mic1)" : L"Unmute (Mic1)";
    case 6: return wstringWithFormat(L"Mic1 Position %1.1f", double(x * 100.f));
    case 7: return wstringWithFormat(L"Mic1 Distance %1.1f", double(x * 100.f));
    case 8: return panText(x);
    case 9: return kMicNames2[decodeMic(x)];
    case 10: return levelText(l.db, x);
    case 11: return x > 0.5f ? L"Mute" : L"Unmute";
    case 12: return wstringWithFormat(L"Mic2 Position %1.1f", double(x * 100.f));
    case 13: return wstringWithFormat(L"Mic2 Distance %1.1f", double(x * 100.f));
    case 14: return panText(x);
    case 15:
    case 17: return wstringWithFormat(L"%1.1f", double(x * 100.f));
    // The texts follow the sound: the room mutes and the voicing engages from 0.5.
    case 16: return x >= 0.5f ? L"Mute (MicRoom)" : L"Unmute (MicRoom)";
    case 18: return x >= 0.5f ? L"Studio" : L"Reality";
    default: return wstringWithFormat(L"%1.1f", double(x) * 10.0);
    }
}

void HDEngineCab::reset()
{
    m_mic1.reset();
    m_mic2.reset();
    m_room.reset();
    m_bridge.clear();
    clearVoicing();
    // Glides land on their targets, meters start from rest.
    for (Level* l : {&m_outL, &m_outR, &m_lev1, &m_lev2}) l->smooth = l->goal();
    m_pan1 = m_pan1Target;
    m_pan2 = m_pan2Target;
    m_roomLevel = m_roomTarget;
    for (int k = 0; k < kNumMeters; ++k) m_env[k] = m_last[k] = 0.f;
    publishMeters();
}

bool HDEngineCab::getRealtimeData(int id, void* dst, int size)
{
    if (id < 0 || id >= kNumMeters || size < 4 || size != 4 || !dst) return false;
    // The level in dB is made here, on the reader's thread, from the envelope the audio thread left.
    const float e = m_meterOut[id].load(std::memory_order_relaxed);
    *static_cast<float*>(dst) = e < 0.001f ? -60.f : 20.f * std::log10(e);
    return true;
}

void HDEngineCab::publishMeters()
{
    for (int i = 0; i < kNumMeters; ++i) m_meterOut[i].store(m_env[i], std::memory_order_relaxed);
}

void HDEngineCab::process(const ProcessParam& p)
{
    processWithFade(p, [&] {
        const int n = p.iSamples, c = p.iChannels;
        if (n <= 0 || !p.ppIn || !p.ppOut || !p.ppIn[0] || !p.ppOut[0]) return;
        const bool two = c > 1 && p.ppIn[1] && p.ppOut[1];
        const int ch = two ? 2 : 1;
        const float fs = LibCommon::sampleRate;
        // Pieces short enough that their internal count fits the work buffers.
        int piece = kMaxHostBlock;
        if (m_bridged) piece = std::clamp(int(double(kInnerCapacity - 8) * fs / kInternalRate), 1, kMaxHostBlock);
        for (int pos = 0; pos < n; pos += piece) {
            const int m = std::min(piece, n - pos);
            float* x = m_mono.data;
            for (int i = 0; i < m; ++i)
                x[i] = two ? 0.5f * (p.ppIn[0][pos + i] + p.ppIn[1][pos + i]) : p.ppIn[0][pos + i];
            if (!m_bridged) {
                core(x, p.ppOut[0] + pos, two ? p.ppOut[1] + pos : m_innerR.data, m, ch);
                continue;
            }
            const int k = m_bridge.down(x, m, m_inner.data);
            // Two slots before each side's samples for the way back's kept pair.
            core(m_inner.data, m_innerL.data + 2, m_innerR.data + 2, k, ch);
            if (two) m_bridge.upBoth(m_innerL.data, m_innerR.data, k, p.ppOut[0] + pos, p.ppOut[1] + pos, m);
            else m_bridge.up(0, m_innerL.data, k, p.ppOut[0] + pos, m);
        }
        publishMeters();
    });
}

void HDEngineCab::core(const float* x, float* left, float* right, int n, int channels)
{
    if (n <= 0) return;
    float* a = m_buf1.data;
    float* b = m_buf2.data;
    // The room reads only the input: it runs first, so its level and meters join the
    // microphones' loop (one pass, the meters' recursions side by side).
    float* rl = m_roomL.data;
    float* rr = m_roomR.data;
    // The microphones and the room response in stretches of at most one FFT block of the centre
    // responses: each block's end then comes to the first centre, the second and the room in
    // turn, so the two others take the first's input spectra and the tails it made with them.
    const int block = m_mic1.centerPartition();
    const int stretch = block > 0 ? block : n;
    for (int o = 0; o < n; o += stretch) {
        const int m = std::min(stretch, n - o);
        HDEngineCabSim::vDSP_ProcessPair(m_mic1, m_mic2, x + o, a + o, b + o, unsigned(m));
        m_mic1.vDSP_RoomProcess(x + o, rl + o, unsigned(m));
    }
    // Both sides of the room hear the room microphone (the copy is what a bypassed room passes).
    std::copy(rl, rl + n, rr);
    splitAtSwitch(m_room, n, [&](int pos, int len) {
        float* io[2] = {rl + pos, rr + pos};
        float* spare[2] = {m_spareL.data + pos, m_spareR.data + pos};
        m_room.processEqualInputs(ProcessParam{2, len, io, io, spare});
    });
    // With one microphone muted the survivor makes up the pan's half.
    const float comp = (m_lev1.mute || m_lev2.mute) ? 2.f : 1.f;
    const float g1 = m_lev1.goal(), g2 = m_lev2.goal(), gl = m_outL.goal(), gr = m_outR.goal();
    const bool stereo = channels != 1;
    // The glides and meters in locals for the loop (the outputs could alias members otherwise).
    // The room's meters step in lanes when it plays, alone when only falling (muted).
    float l1 = m_lev1.smooth, l2 = m_lev2.smooth, ol = m_outL.smooth, orr = m_outR.smooth;
    float p1 = m_pan1, p2 = m_pan2;
    const float k1 = m_lev1.k, k2 = m_lev2.k, kl = m_outL.k, kr = m_outR.k;
    const float p1t = m_pan1Target, p2t = m_pan2Target;
    // The lanes load the meters' rows as they were left a call ago (rows made of fresh scalar
    // stores would stall the loads); the room's two unused lanes rest at zero.
    float e4 = m_env[4], e5 = m_env[5];
    const float r4 = m_release[4], r5 = m_release[5];
    Designer::MeterLanes mixLanes(m_env, m_attack, m_release), roomLanes(m_env + 4, m_attack + 4, m_release + 4);
    // Glides on their targets (the same bits, sign included) stay there: v + (t - v) k == v.
    const auto on = [](float v, float t) { return v == t && std::signbit(v) == std::signbit(t); };
    const bool settled = on(l1, g1) && on(l2, g2) && on(p1, p1t) && on(p2, p2t) && on(ol, gl) &&
                         (!stereo || on(orr, gr)) && std::isfinite(k1) && std::isfinite(k2) && std::isfinite(kl) &&
                         std::isfinite(kr);
    float level = m_roomLevel;
    const float target = m_roomTarget;
    const bool still = level == target && std::signbit(level) == std::signbit(target);
    const float q1 = 1.f - p1, q2 = 1.f - p2;
    // One sample: the microphones' mix (gliding or not), then the room on top (or, muted, only
    // its meters falling).
    const auto mix = [&](auto glide, auto room) {
        for (int i = 0; i < n; ++i) {
            float s1, s2, l, r;
            if constexpr (glide()) {
                l1 += (g1 - l1) * k1;
                l2 += (g2 - l2) * k2;
                s1 = a[i] * comp * l1;
                s2 = b[i] * comp * l2;
                p1 += (p1t - p1) * 0.01f;
                p2 += (p2t - p2) * 0.01f;
                ol += (gl - ol) * kl;
                l = ((1.f - p1) * s1 + (1.f - p2) * s2) * ol;
                r = l;
                if (stereo) {
                    orr += (gr - orr) * kr;
                    r = (p1 * s1 + p2 * s2) * orr;
                }
            } else {
                s1 = a[i] * comp * l1;
                s2 = b[i] * comp * l2;
                l = (q1 * s1 + q2 * s2) * ol;
                r = l;
                if (stereo) r = (p1 * s1 + p2 * s2) * orr;
            }
            mixLanes.step(s1, s2, l, r);
            if constexpr (room()) {
                if (!still) level += (target - level) * 0.01f;
                const float wl = level * rl[i], wr = level * rr[i];
                left[i] = l + wl;
                if (stereo) right[i] = r + wr;
                roomLanes.step(wl, stereo ? wr : wl, 0.f, 0.f);
            } else {
                left[i] = l;
                if (stereo) right[i] = r;
                e4 -= e4 * r4;
                e5 -= e5 * r5;
            }
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (m_roomMute) {
        if (settled) mix(No{}, No{});
        else mix(Yes{}, No{});
    } else {
        if (settled) mix(No{}, Yes{});
        else mix(Yes{}, Yes{});
    }
    m_lev1.smooth = l1;
    m_lev2.smooth = l2;
    m_outL.smooth = ol;
    m_outR.smooth = orr;
    m_pan1 = p1;
    m_pan2 = p2;
    m_roomLevel = level;
    mixLanes.envs(m_env);
    mixLanes.lasts(m_last);
    if (m_roomMute) {
        m_env[4] = e4;
        m_env[5] = e5;
        m_last[4] = m_last[5] = 0.f;
    } else {
        roomLanes.envs(m_env + 4);
        roomLanes.lasts(m_last + 4);
    }
    if (m_studio) {
        // Each side's nine filters as one cascade (the same arithmetic per filter).
        FiltBiquad* chainL[9];
        FiltBiquad* chainR[9];
        for (int k = 0; k < 9; ++k) {
            chainL[k] = &m_voiceL[k];
            chainR[k] = &m_voiceR[k];
        }
        FiltBiquad::vDSP_processCascade(chainL, 9, left, left, n);
        if (stereo) FiltBiquad::vDSP_processCascade(chainR, 9, right, right, n);
    }
}

OV_REGISTER_FX(HDEngineCab);
