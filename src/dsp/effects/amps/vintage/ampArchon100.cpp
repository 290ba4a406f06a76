/*
 * Runs one channel of a guitar amp model, chosen at compile time by the template argument, on a
 * single instance or on two at once. The lead channel goes preamp, tone stack, power stage, while
 * clean puts the tone stack first. Knob values pass through a per-channel curve into filter and
 * gain tables, and the results are stored in member chains that the audio code reads on its next
 * block. Fixed sections are set up before the knobs are applied, since the two fill different
 * slots of the same chains. The code for two instances shares loops and SIMD lanes, but each
 * instance keeps its own filter memory, which has to be written back after every pass.
 */
#include "dsp/effects/amps/vintage/ampArchon100.h"

#include <type_traits>

#include "dsp/blocks/ampstage/ArchonLeadMaps.h"
#include "dsp/blocks/filters/BiquadLanes.h"

namespace {

using namespace Vintage;
namespace am = ArchonLeadMaps;

// Indexed by brightDecode's result, so the off label has to stay first.
constexpr const wchar_t* kBrightLabels[] = {L"Bright Off", L"Bright On"};
// The bright switch is on only above 0.5.
int brightDecode(float v) { return v > 0.5f ? 1 : 0; }

// Applied (and re-applied after a rate change) in the order 0, 1, 2, 3, 6, 4, 5, 7.
constexpr DSPLib::ParamSpec table(float brightDefault, int i)
{
    // The choice at index 6 takes position 4, which pushes indexes 4 and 5 to positions 5 and 6
    // while 7 stays put. All eight positions must remain distinct.
    return i == 6 ? DSPLib::choice(kIndexNames[6], brightDefault, DSPLib::kOffOn, kBrightLabels, 4, nullptr, brightDecode)
                  : DSPLib::knob(kIndexNames[i], 0.5f, i < 4 ? i : i == 7 ? 7 : i + 1);
}
// Lead starts with the bright switch on: its default of 1 decodes to 1. The other seven entries
// ignore that argument and start at 0.5.
const DSPLib::ParamSpec kLeadTable[8] = {table(1.f, 0), table(1.f, 1), table(1.f, 2), table(1.f, 3),
                                         table(1.f, 4), table(1.f, 5), table(1.f, 6), table(1.f, 7)};
// Differs from the lead table only in the bright default, where 0 decodes to off.
const DSPLib::ParamSpec kCleanTable[8] = {table(0.f, 0), table(0.f, 1), table(0.f, 2), table(0.f, 3),
                                          table(0.f, 4), table(0.f, 5), table(0.f, 6), table(0.f, 7)};

// Knob to mapped value, and the filter tables over the mapped value.
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};
// Seven breakpoints, so every table read against them needs exactly seven entries. They are
// uneven, with extra points at 0.38 and 0.63 around the middle.
constexpr double kP7[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};

namespace lead {
// Mapped positions for the knob at 0, 0.25, 0.5, 0.75 and 1. A lead gain knob at 0.5 becomes 0.76,
// so the middle of the knob is not the middle of the table behind it. Each curve rises from 0 to
// 1, which keeps both ends of those tables reachable.
constexpr double gainM[] = {0, 0.48, 0.76, 0.88, 1};
constexpr double bassM[] = {0, 0.158, 0.316, 0.658, 1};
constexpr double midM[] = {0, 0.3, 0.6, 0.8, 1};
constexpr double trebleM[] = {0, 0.44, 0.77, 0.885, 1};
constexpr double depthM[] = {0, 0.24, 0.48, 0.74, 1};
constexpr double presenceM[] = {0, 0.356, 0.712, 0.856, 1};
constexpr double masterM[] = {0, 0.45, 0.73, 0.865, 1};


// Rows line up with kP7; the first figure is the gain and the second the frequency. The fourth
// row, at 0.5, has zero gain, so the b and c branches are flat there.
constexpr double b1[][3] = {{-30, 2700, 1.5}, {-7.6, 590, 1.5}, {-3.648, 439.2, 1.5}, {0, 300, 1.5},
                            {1.95, 300, 1.5}, {3.75, 300, 1.5}, {4.75, 290, 1.5}};
constexpr double c1[][3] = {{-12, 290, 2.7}, {-5, 220, 2.5}, {-2.4, 199.2, 2.656}, {0, 180, 2.8},
                            {1.768, 180, 2.8}, {3.4, 180, 2.8}, {3.8, 170, 2.9}};
constexpr double c2[][3] = {{10.4, 390, 2.8}, {4.1, 490, 2.8}, {1.968, 500.4, 2.8}, {0, 510, 2.8},
                            {-1.326, 510, 2.8}, {-2.55, 510, 2.8}, {-2.7, 590, 2.9}};
constexpr double c3[][3] = {{-5.2, 352, 1.2}, {-1.2, 355, 1.2}, {-0.576, 357.6, 1.2}, {0, 360, 1.2},
                            {0.1404, 360, 1.2}, {0.27, 360, 1.2}, {0.4, 320, 1.2}};

} // namespace lead

namespace clean {
constexpr double gainM[] = {0, 0.32, 0.64, 0.82, 1};
constexpr double bassM[] = {0, 0.295, 0.59, 0.795, 1};
constexpr double midM[] = {0, 0.235, 0.47, 0.735, 1};
constexpr double trebleM[] = {0, 0.335, 0.67, 0.835, 1};
constexpr double depthM[] = {0, 0.195, 0.39, 0.695, 1};
constexpr double presenceM[] = {0, 0.3, 0.6, 0.8, 1};
constexpr double masterM[] = {0, 0.345, 0.69, 0.845, 1};
// Clean gain moves both sides of the clipper. Between 0.25 and 1 the input rises by 5.8 dB (-6 to
// -0.2) but the output by 19.1 dB (-18 to 1.1), so this knob changes level far more than drive.
constexpr double preGiDb[] = {-75, -6, -5.584, -5.2, -4.16, -3.2, -0.2};
constexpr double preGoDb[] = {-24, -18, -14.88, -12, -5.76, 0, 1.1};
// A clean master knob at 0.5 maps to 0.69, which lies between the 0 dB entry at 0.63 and the 6 dB
// entry at 0.75.
constexpr double powerDb[] = {-60, -12, -9, -6, 0, 6, 12};
// Level trims for the a and b branches, both zero at 0.5. The c branch has none.
constexpr double gADb[] = {-8, -4.2, -1.9, 0, 1.7, 2.9, 3.7};
constexpr double gBDb[] = {-1.05, -0.65, -0.312, 0, 0.364, 0.7, 1};

constexpr double bassLs1[][3] = {{-15.1, 340, 2.6}, {-5.75, 210, 2.4}, {-2, 170, 2.4}, {0, 135, 2.5},
                                 {4, 135, 2.5},     {6, 125, 2.7},     {6.5, 120, 2.8}};
constexpr double bassLs2[][3] = {{2.9, 1220, 2.4}, {1, 1100, 2.6}, {0.3, 1200, 3}, {0, 830, 4},
                                 {-0.7, 830, 4},   {-1, 800, 3.8}, {-1, 800, 3.8}};
constexpr double bassPk[][3] = {{0.2, 800, 0.85}, {0.47, 550, 0.85}, {0.1, 550, 0.85}, {0, 550, 0.85},
                                {-0.1, 550, 0.85}, {-0.2, 550, 0.85}, {-0.2, 550, 0.85}};

// All five a sections have zero gain in their fourth row, and the trim is zero there too, so at a
// mapped middle of 0.5 this branch passes the signal unshaped.
constexpr double a1[][3] = {{0.4, 180, 2.1}, {0.32, 110, 2.1}, {0, 50, 2.2}, {0, 60, 2.2},
                            {-0.25, 60, 2.2}, {-0.4, 55, 2.5}, {-0.43, 70, 2.5}};
constexpr double a2[][3] = {{6.3, 515, 3.9}, {3.2, 480, 3.7}, {1.5, 420, 3.3}, {0, 400, 3.3},
                            {-1.3, 400, 3.3}, {-2.1, 380, 3.5}, {-2.64, 380, 3.5}};
constexpr double a3[][3] = {{4.5, 1360, 2.9}, {2.3, 1400, 2.9}, {1.1, 1400, 2.8}, {0, 1500, 2.8},
                            {-0.8, 1500, 2.8}, {-1.3, 1450, 2.8}, {-1.5, 1440, 3.3}};
constexpr double a4[][3] = {{-0.1, 11000, 2.2}, {-0.1, 11000, 2.2}, {-0.15, 11000, 2.2}, {0, 11000, 2.2},
                            {-0.15, 11000, 2.2}, {-0.15, 8000, 2.2}, {-0.35, 6000, 2.2}};
constexpr double a5[][3] = {{-2.8, 820, 1.6}, {-0.9, 780, 1.3}, {-0.25, 780, 1.3}, {0, 800, 1.3},
                            {0.12, 800, 1.3}, {0.2, 780, 1.3}, {0.2, 720, 1.3}};
constexpr double b1[][3] = {{-30, 4800, 1.7}, {-7.6, 1250, 1.7}, {-3.648, 938, 1.908}, {0, 650, 2.1},
                            {1.508, 650, 2.1}, {2.9, 650, 2.1}, {3.6, 600, 2.3}};
constexpr double c1[][3] = {{-0.76, 1200, 1.7}, {-0.47, 1500, 2.2}, {-0.2256, 1968, 1.992}, {0, 2400, 1.8},
                            {0.104, 2400, 1.8}, {0.2, 2400, 1.8}, {0.3, 2400, 1.8}};
constexpr double c2[][3] = {{-0.52, 460, 0.6}, {-0.36, 420, 0.65}, {-0.1728, 448.6, 0.728}, {0, 475, 0.8},
                            {0.104, 475, 0.8}, {0.2, 475, 0.8}, {0.35, 450, 0.7}};

constexpr double trebleHs1[][3] = {{-6.1, 1620, 3.1}, {-3.3, 1350, 3.2}, {-1.25, 1140, 3.2}, {0, 800, 2.6},
                                   {3.1, 800, 2.6},   {7, 600, 2.7},     {9.6, 550, 1.5}};
constexpr double trebleHs2[][3] = {{-0.6, 6700, 1.8}, {-0.2, 6500, 1.8}, {-0.08, 6500, 1.8}, {0, 3500, 1.8},
                                   {0, 3500, 1.8},    {1.8, 3500, 1.8},  {2.7, 5000, 2}};
constexpr double trebleLs1[][3] = {{3.1, 860, 4}, {1.95, 800, 4}, {0.72, 740, 4}, {0, 720, 4},
                                   {-2.4, 720, 4}, {-3.8, 700, 4}, {-9.5, 320, 4}};
constexpr double trebleLs2[][3] = {{-2.2, 270, 1.5}, {-1.55, 270, 1.5}, {-0.4, 280, 2.2}, {0, 140, 1.9},
                                   {1.7, 140, 1.9},  {3.8, 85, 1.8},    {9, 85, 1.8}};
} // namespace clean

// Returns a reference to the array rather than a pointer, which keeps the length of five in the
// type to match kP5. The default case serves the master knob; the bright index would also land
// there, so onParameter never asks for it.
template <ArchonChannel C>
constexpr const double (&knobMap(int index))[5]
{
    constexpr bool L = C == ArchonChannel::Lead;
    switch (index) {
    case 0: return L ? lead::gainM : clean::gainM;
    case 1: return L ? lead::bassM : clean::bassM;
    case 2: return L ? lead::midM : clean::midM;
    case 3: return L ? lead::trebleM : clean::trebleM;
    case 4: return L ? lead::depthM : clean::depthM;
    case 5: return L ? lead::presenceM : clean::presenceM;
    default: return L ? lead::masterM : clean::masterM;
    }
}

// Multiplies in place by a gain (unity skipped, so the common case stays exact).
void scale(float* x, int n, float g)
{
    if (g == 1.f) return;
    const lanes::V4 g4 = lanes::splat<lanes::V4>(g);
    int i = 0;
    // Whole groups of four go through the lanes and the loop below takes the last zero to three
    // values, so n need not be a multiple of four.
    for (; i + 4 <= n; i += 4) lanes::store(x + i, lanes::load(x + i) * g4);
    for (; i < n; ++i) x[i] *= g;
}

// mixBranches four at a time in double with AVX; returns how many values it took.
__attribute__((target("avx"), noinline)) int mixWide(const float* a, const float* b, float* out, int n, float w)
{
    // Computes (1 - w) * a + w * b in double and rounds to float once, at the store. With w = 0.25
    // the result is 0.75a + 0.25b. Both inputs are loaded before the store, which is what allows
    // out to be a or b.
    const __m256d wa = _mm256_set1_pd(1.0 - (double)w), wb = _mm256_set1_pd((double)w);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(a + i)), y = _mm256_cvtps_pd(_mm_loadu_ps(b + i));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(wa, x), _mm256_mul_pd(wb, y))));
    }
    return i;
}

// mixBranches (out may be a or b), the same operations per sample.
void mix(const float* a, const float* b, float* out, int n, float w)
{
    // mixWide holds AVX instructions, so it may only be entered when chainQuads is set. For n = 10
    // it takes 8 values and mixBranches the last 2; without it i is 0 and mixBranches takes them
    // all.
    const int i = chainQuads ? mixWide(a, b, out, n, w) : 0;
    mixBranches(a + i, b + i, out + i, n - i, w);
}

// Two biquad sections, one in each lane, with FiltBiquad::Run's operations (float products, a
// double recursion), with AVX's three-operand forms; in may equal out.
struct TwoSections {
    // Index 0 belongs to the first instance and index 1 to the second. Coefficients are only read;
    // s1 and s2 are the memory, loaded on entry to sectionsWide and stored again at its end.
    float b0[2], b1[2], b2[2];
    double a1[2], a2[2], s1[2], s2[2];
};
__attribute__((target("avx"), noinline)) void sectionsWide(TwoSections& t, const float* xa, const float* xb, float* ya,
                                                           float* yb, int n)
{
    // Only the low two floats matter, because the conversion to double reads just those. The upper
    // two are zero filler.
    const __m128 b0 = _mm_setr_ps(t.b0[0], t.b0[1], 0.f, 0.f), b1 = _mm_setr_ps(t.b1[0], t.b1[1], 0.f, 0.f);
    const __m128 b2 = _mm_setr_ps(t.b2[0], t.b2[1], 0.f, 0.f);
    const __m128d a1 = _mm_loadu_pd(t.a1), a2 = _mm_loadu_pd(t.a2);
    __m128d s1 = _mm_loadu_pd(t.s1), s2 = _mm_loadu_pd(t.s2);
#pragma GCC unroll 2
    for (int i = 0; i < n; ++i) {
        // Both inputs are read before either output is written, so each instance can be filtered
        // in place.
        const __m128 x = _mm_unpacklo_ps(_mm_load_ss(xa + i), _mm_load_ss(xb + i));
        // Transposed form: the output needs only b0 * x plus the stored s1. With b0 = 0.5, x = 1
        // and s1 = 0.25, y is 0.75.
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        // This line needs the old s2, so it has to come before s2 is replaced. Both updates use y
        // in double, not the rounded float that is written out, so rounding to float never enters
        // the recursion.
        s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        const __m128 o = _mm_cvtpd_ps(y);
        _mm_store_ss(ya + i, o);
        _mm_store_ss(yb + i, _mm_shuffle_ps(o, o, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    _mm_storeu_pd(t.s1, s1);
    _mm_storeu_pd(t.s2, s2);
}

} // namespace

// The order matters: scratch buffers first, then the fixed sections and clipper settings, then the
// knob defaults, which fill the remaining slots and gains. The four buffers are sized from
// kMaxBlock, which bounds the block length toneStack can handle.
template <ArchonChannel C>
ampArchon100<C>::ampArchon100() : VintageAmp(kLead ? kLeadTable : kCleanTable, 2, kLead ? 1.568556f : 2.051162f)
{
    for (AutoBuffer* b : {&m_bufA, &m_bufB, &m_bufC, &m_bufD}) b->resizeTo(kMaxBlock);
    onSampleRateChanged();
    applyDefaults();
}

template <ArchonChannel C>
void ampArchon100<C>::onSampleRateChanged()
{
    const float rate = LibCommon::sampleRate;
    if constexpr (kLead) {
        m_pre.set({{Kind::LS, -8.f, 125.f, 4.f},
                   {Kind::LS, -5.f, 38.f, 3.f},
                   {Kind::LS, -10.f, 125.f, 4.f},
                   {Kind::HS, 10.f, 350.f, 3.2f},
                   {Kind::HS, -17.5f, 5300.f, 3.3f},
                   {Kind::HS, -18.f, 14000.f, 3.3f},
                   {Kind::HS, -20.f, 21100.f, 2.f},
                   {Kind::HS, -8.f, 8500.f, 1.8f}});
        // These two sections belong to the preamp's output but are run at the head of the chain
        // that follows it, so they are set through their own helper and not as part of m_pre.
        setPreOut(0, {Kind::LS, 8.f, 125.f, 4.f});
        setPreOut(1, {Kind::HS, -10.f, 10000.f, 2.5f});
        m_bright.set({{Kind::HS, 8.f, 8500.f, 1.8f}});
        // A fixed third section for the chain used while bright is on. Indexes 0 and 1 of the post
        // stage are driven by the treble and presence knobs.
        m_postLit.setOne(2, {Kind::HS, 1.25f, 1795.f, 7.f});
        m_clip.go = 1.f;
        m_clip.gPos = m_clip.gNeg = 2.2387211f;
        m_clip.K = knee(0.027f, -0.022f, 1.f, 1.f, 150.f, 1.f, 1.f, 60.f);
    } else {
        // Clean's tone input has fixed sections in slots 0 to 3, and the treble knob owns slots 4
        // to 7. Keep the two ranges apart, or one setter will overwrite the other.
        setToneIn(0, {Kind::PK, 0.7f, 150.f, 1.f});
        setToneIn(1, {Kind::LS, -20.f, 32.f, 3.f});
        setToneIn(2, {Kind::HS, -4.5f, 415.f, 3.5f});
        setToneIn(3, {Kind::HS, 8.f, 1400.f, 2.6f});
        setPreOut(0, {Kind::HS, -5.f, 12600.f, 2.3f});
        setPreOut(1, {Kind::HS, -20.f, 21100.f, 2.1f});
        m_bright.set({{Kind::HS, 8.f, 1600.f, 1.9f}, {Kind::LS, -0.2f, 1000.f, 3.f}});
        // The two gains differ, 3.5 dB against 3 dB as amplitude ratios, so the clipper treats the
        // two polarities unequally. gi and go are not set here because the clean gain knob
        // supplies both.
        m_clip.gPos = 1.4962356f;
        m_clip.gNeg = 1.4125376f;
        m_clip.K = knee(0.24f, -0.18f, 1.f, 1.f, 5.f, 1.f, 1.f, 3.f);
    }
    m_preOs.setFactor(kFactor);
    m_power.setRate();
    // A reference into the power stage, so the assignments below configure the clipper that
    // actually runs. Its input gain gi is left to the master knob.
    PushPullClipper& pp = m_power.form;
    pp.go = 1.4125376f;
    pp.K = knee(0.07f, -0.1f, 0.84139514f, 1.f, 100.f, 0.84139514f, 1.f, 100.f);
    pp.a = envCoef(rate);
    pp.k = -0.8f;
    pp.L = 0.25f;
    pp.setRate();
    setupTransformer(m_transformer, rate);
    m_hpIn.setHPF(10.f);
    m_hpOut.setHPF(10.f);
    m_hpPower.setHPF(10.f);
    // Designed at the base rate with half the corner: 7000 Hz at the raised rate.
    m_osPeak1.setPK(1.7f, 7000.f / (float)kFactor, 0.7f);
    // The same peak again with its own memory, for use after the clipper. With a factor of 2, 3500
    // Hz designed at 48000 is the same fraction of the rate as 7000 Hz at 96000.
    m_osPeak2.setPK(1.7f, 7000.f / (float)kFactor, 0.7f);
}

template <ArchonChannel C>
void ampArchon100<C>::onParameter(int index, float v)
{
    // All knobs are bent by their channel's curve first, and the cases below work on m, not v.
    // Bright is a switch and skips the curve.
    const float m = index == kBright ? 0.f : map(v, kP5, knobMap<C>(index));
    switch (index) {
    case kGain:
        if constexpr (kLead) {
            // Lead reads its drive against the five-point axis, while clean uses the seven-point
            // one. The axis has to match the length of the table beside it.
            m_clip.gi = gain(map(m, kP5, am::driveDb));
        } else {
            m_clip.gi = gain(map(m, kP7, clean::preGiDb));
            m_clip.go = gain(map(m, kP7, clean::preGoDb));
        }
        break;
    case kBass:
        if constexpr (kLead) {
            // Lead's tone input is shared by two knobs: treble writes slots 0 to 3 and bass slots
            // 4 to 6. Clean instead keeps its bass filters in a chain of their own, so that
            // toneStack can blend them out.
            setToneIn(4, row(Kind::LS, m, kP7, am::bassLs1));
            setToneIn(5, row(Kind::LS, m, kP7, am::bassLs2));
            setToneIn(6, row(Kind::PK, m, kP7, am::bassPk));
        } else {
            m_bass.set({row(Kind::LS, m, kP7, clean::bassLs1), row(Kind::LS, m, kP7, clean::bassLs2),
                        row(Kind::PK, m, kP7, clean::bassPk)});
        }
        break;
    case kMiddle:
        if constexpr (kLead) {
            // One knob reshapes all three parallel branches; the treble knob decides later which
            // two of them are heard.
            m_a.set({row(Kind::HS, m, kP7, am::a1), row(Kind::HS, m, kP7, am::a2), row(Kind::PK, m, kP7, am::a3)});
            m_b.set({row(Kind::HS, m, kP7, lead::b1)});
            m_c.set({row(Kind::HS, m, kP7, lead::c1), row(Kind::HS, m, kP7, lead::c2), row(Kind::PK, m, kP7, lead::c3)});
        } else {
            m_a.set({row(Kind::LS, m, kP7, clean::a1), row(Kind::LS, m, kP7, clean::a2), row(Kind::HS, m, kP7, clean::a3),
                     row(Kind::HS, m, kP7, clean::a4), row(Kind::PK, m, kP7, clean::a5)});
            m_b.set({row(Kind::HS, m, kP7, clean::b1)});
            m_c.set({row(Kind::LS, m, kP7, clean::c1), row(Kind::PK, m, kP7, clean::c2)});
            // Kept as plain factors and applied by toneStack after the branch filters have run.
            m_gA = gain(map(m, kP7, clean::gADb));
            m_gB = gain(map(m, kP7, clean::gBDb));
        }
        break;
    case kTreble:
        m_treble = m;
        // Position within the current half: 0.3 gives 0.6, 0.5 gives 0 and 0.8 gives 0.6. The drop
        // to 0 at the middle causes no jump, because toneStack changes its pair of branches at the
        // same point and both sides give pure a there.
        m_w = m < 0.5f ? 2.f * m : (float)(2.0 * ((double)m - 0.5));
        if constexpr (kLead) {
            setToneIn(0, row(Kind::HS, m, kP7, am::trebleHs));
            setToneIn(1, row(Kind::PK, m, kP7, am::treblePk));
            setToneIn(2, row(Kind::LS, m, kP7, am::trebleLs1));
            setToneIn(3, row(Kind::LS, m, kP7, am::trebleLs2));
            // No boost up to 0.5, then a straight rise to 4 at full. A lead treble knob at 0.5
            // maps to 0.77, which already gives 0.27 * 8 = 2.16.
            setPost(0, {Kind::PK, m <= 0.5f ? 0.f : (m - 0.5f) * 8.f, 4400.f, 0.82f});
        } else {
            setToneIn(4, row(Kind::HS, m, kP7, clean::trebleHs1));
            setToneIn(5, row(Kind::HS, m, kP7, clean::trebleHs2));
            setToneIn(6, row(Kind::LS, m, kP7, clean::trebleLs1));
            setToneIn(7, row(Kind::LS, m, kP7, clean::trebleLs2));
        }
        break;
    case kDepth:
        // Depth owns power input slots 0 to 2 and presence slots 3 and 4, on both channels.
        setPowerIn(0, row(Kind::PK, m, kP7, am::depth1));
        setPowerIn(1, row(Kind::PK, m, kP7, am::depth2));
        setPowerIn(2, row(Kind::PK, m, kP7, am::depth3));
        break;
    case kPresence:
        setPowerIn(3, row(Kind::PK, m, kP7, am::presencePk));
        setPowerIn(4, row(Kind::HS, m, kP7, am::presenceHs));
        // Flat up to a mapped 0.5, then rising to 5. The knob at 0.5 maps to 0.712 and gives 2.12.
        if constexpr (kLead) setPost(1, {Kind::HS, m <= 0.5f ? 0.f : (m - 0.5f) * 10.f, 8800.f, 4.f});
        break;
    case kMaster:
        m_power.form.gi = kLead ? gain(map(m, kP5, am::levelDb)) : gain(map(m, kP7, clean::powerDb));
        break;
    // Only a flag changes here. The filters for the lit setting are already designed, and
    // toneStack and power read the flag on each block.
    case kBright: m_brightOn = choice(kBright) == 1; break;
    default: break;
    }
}

// One chain member of each of the K instances over its own samples: one pass for two.
template <int K, class Amp, class ChainT>
void chains(Amp* const* amp, ChainT Amp::*member, const float* const* from, float* const* to, int n)
{
    // The lane version fits only a pair of single-section chains. Longer chains, and pairs without
    // chainQuads, go on to processPair below.
    if constexpr (K == 2 && std::is_same_v<ChainT, Chain<1>>) {
        if (chainQuads) {
            // One section each: Chain<1>::OneRun's operations in the two lanes.
            ChainT &a = amp[0]->*member, &b = amp[1]->*member;
            // These runs are copies. The chains see the new memory only once keep() is called, so
            // both calls below are needed for the next block to continue smoothly.
            Chain<1>::OneRun ra = a.oneRun(), rb = b.oneRun();
            TwoSections t{{ra.b0, rb.b0}, {ra.b1, rb.b1}, {ra.b2, rb.b2}, {ra.a1, rb.a1},
                          {ra.a2, rb.a2}, {ra.s1, rb.s1}, {ra.s2, rb.s2}};
            sectionsWide(t, from[0], from[1], to[0], to[1], n);
            // Only the memory is copied back, lane 0 to the first instance and lane 1 to the
            // second, since the coefficients did not change.
            ra.s1 = t.s1[0], ra.s2 = t.s2[0];
            rb.s1 = t.s1[1], rb.s2 = t.s2[1];
            a.keep(ra);
            b.keep(rb);
            return;
        }
    }
    if constexpr (K == 2)
        ChainT::processPair(amp[0]->*member, amp[1]->*member, from[0], to[0], from[1], to[1], n);
    else
        (amp[0]->*member).process(from[0], to[0], n);
}

// The oversampled peak and clipper (the output high-pass is the joined chain's input hook).
template <ArchonChannel C>
void ampArchon100<C>::clipped(float* w, int n)
{
    m_preOs.process(
        w, w, n,
        [this](float* x, int m) {
            // The peak and the clipper in one pass, their state and settings in locals.
            FiltBiquad::Run peak = m_osPeak1.run();
            // A const copy with nothing to write back, unlike the peak, whose recursion has to be
            // returned with keep().
            const AsymClipper clip = m_clip;
            for (int i = 0; i < m; ++i) x[i] = clip.one(peak(x[i]));
            m_osPeak1.keep(peak);
        },
        [this](float* x, int m) {
            FiltBiquad::Run peak = m_osPeak2.run();
            for (int i = 0; i < m; ++i) x[i] = peak(x[i]);
            m_osPeak2.keep(peak);
        });
}

// A one-pole high-pass member of each of the K instances from in into w (in may equal w).
template <int K, class Amp>
static void highPasses(Amp* const* amp, FiltOnePole Amp::*member, const float* const* in, float* const* w, int n)
{
    if constexpr (K == 2)
        hpPair(amp[0]->*member, amp[1]->*member, in[0], w[0], in[1], w[1], n);
    else
        (amp[0]->*member).HPF_Process(in[0], w[0], n);
}

// chains() with a high-pass member of each instance as the chains' input hook.
template <int K, class Amp, class ChainT>
void chainsAfterHp(Amp* const* amp, FiltOnePole Amp::*hp, ChainT Amp::*member, const float* const* from,
                   float* const* to, int n)
{
    // Either way the high-pass comes before the chain's sections. Here it writes into the output
    // buffers, and the chain then runs in place on them.
    if constexpr (K == 2 && ChainT::kSections > 8) {
        // Pairs this long run in groups, where the hook is a pass of its own: hpPair's is quicker.
        highPasses<K>(amp, hp, from, to, n);
        chains<K>(amp, member, to, to, n);
    } else if constexpr (K == 2) {
        Amp &a = *amp[0], &b = *amp[1];
        // Holds the memory of both high-passes while processPair pulls its input through them. The
        // keep() afterwards hands it back to the two members.
        HpPairIn<false> h(a.*hp, b.*hp);
        ChainT::processPair(a.*member, b.*member, from[0], to[0], from[1], to[1], n, h);
        h.keep(a.*hp, b.*hp);
    } else {
        FiltOnePole::HpRun r = (amp[0]->*hp).hpRun();
        (amp[0]->*member).process(from[0], to[0], n, r);
        (amp[0]->*hp).keep(r);
    }
}

// Two biquads, each in place on its own samples, in the two lanes of one register (each lane
// with Run's operations).
static void peakPair(FiltBiquad& fa, FiltBiquad& fb, float* xa, float* xb, int n)
{
    FiltBiquad::Run ra = fa.run(), rb = fb.run();
    if (chainQuads) {
        // A Run's y1 and y2 take the places of s1 and s2 here, and they are unpacked in the same
        // order after the pass.
        TwoSections t{{ra.b0, rb.b0}, {ra.b1, rb.b1}, {ra.b2, rb.b2}, {ra.a1, rb.a1},
                      {ra.a2, rb.a2}, {ra.y1, rb.y1}, {ra.y2, rb.y2}};
        sectionsWide(t, xa, xb, xa, xb, n);
        ra.y1 = t.s1[0], ra.y2 = t.s2[0];
        rb.y1 = t.s1[1], rb.y2 = t.s2[1];
    } else {
        // Without AVX the memory goes through local structs instead. Both branches must leave the
        // final values in ra and rb, because the keep() calls below store those.
        BiquadLanes::Memory ma{ra.y1, ra.y2}, mb{rb.y1, rb.y2};
        BiquadLanes::Memory *pa = &ma, *pb = &mb;
        const FiltBiquad *const a = &fa, *const b = &fb;
        BiquadLanes::run2<1>(&a, &pa, &b, &pb, xa, xb, n);
        ra.y1 = ma.s1, ra.y2 = ma.s2;
        rb.y1 = mb.s1, rb.y2 = mb.s2;
    }
    fa.keep(ra);
    fb.keep(rb);
}

// clipped() of two instances: their peaks on one loop, then each clipper over the whole chunk
// in lanes (the same operations per value).
template <ArchonChannel C>
void ampArchon100<C>::clippedPair(ampArchon100& a, ampArchon100& b, float* wa, float* wb, int n)
{
    // The first hook finishes the peak for the whole chunk before clipping it. That matches the
    // sample-by-sample loop in clipped(), because the clipper's output never feeds back into the
    // peak.
    a.m_preOs.processTwin(
        b.m_preOs, wa, wa, wb, wb, n,
        [&](float* xa, float* xb, int m) {
            peakPair(a.m_osPeak1, b.m_osPeak1, xa, xb, m);
            a.m_clip.process(xa, m);
            b.m_clip.process(xb, m);
        },
        [&](float* xa, float* xb, int m) { peakPair(a.m_osPeak2, b.m_osPeak2, xa, xb, m); });
}

// The two output sections run at the head of the chain that follows (see m_joined).
template <ArchonChannel C>
template <int K>
void ampArchon100<C>::preamp(ampArchon100* const* amp, const float* const* in, float* const* w, int n)
{
    // The high-pass can only hook into a chain that has sections. Otherwise it makes its own pass
    // from in to w, and everything after it works in place.
    if constexpr (Shape::pre > 0) {
        chainsAfterHp<K>(amp, &ampArchon100::m_hpIn, &ampArchon100::m_pre, in, w, n);
    } else {
        highPasses<K>(amp, &ampArchon100::m_hpIn, in, w, n);
        chains<K>(amp, &ampArchon100::m_pre, w, w, n);
    }
    if constexpr (K == 2)
        clippedPair(*amp[0], *amp[1], w[0], w[1], n);
    else
        amp[0]->clipped(w[0], n);
}

template <ArchonChannel C>
template <int K>
void ampArchon100<C>::toneStack(ampArchon100* const* amp, const float* const* in, float* const* w, int n)
{
    // Scratch memory is taken from each instance, so two instances never share a branch buffer.
    float *a[K], *b[K], *c[K], *d[K];
    for (int k = 0; k < K; ++k) {
        a[k] = amp[k]->m_bufA.data;
        b[k] = amp[k]->m_bufB.data;
        c[k] = amp[k]->m_bufC.data;
        d[k] = amp[k]->m_bufD.data;
    }
    if constexpr (kLead)
        // The preamp's output high-pass, its output sections, then the tone input.
        chainsAfterHp<K>(amp, &ampArchon100::m_hpOut, &ampArchon100::m_joined, in, w, n);
    else
        chains<K>(amp, &ampArchon100::m_single, in, w, n);
    // The three branches run in parallel on the same input, so w must stay untouched until all of
    // them are done. Running all three on every block also keeps their memory current for when the
    // treble crosses its middle.
    chains<K>(amp, &ampArchon100::m_a, w, a, n);
    chains<K>(amp, &ampArchon100::m_b, w, b, n);
    chains<K>(amp, &ampArchon100::m_c, w, c, n);
    for (int k = 0; k < K; ++k) {
        const ampArchon100& s = *amp[k];
        // Only the two branches of the mix are scaled (the third one's filters still run).
        const bool low = s.m_treble < 0.5f;
        // Branch a takes part in both mixes and is always trimmed; b is heard only in the lower
        // half, so it is scaled only then.
        if constexpr (!kLead) {
            scale(a[k], n, s.m_gA);
            if (low) scale(b[k], n, s.m_gB);
        }
        // At a treble of 0.3 the weight is 0.6, giving 0.4b + 0.6a. At 0.8 it is 0.6 again, but
        // gives 0.4a + 0.6c.
        if (low) mix(b[k], a[k], w[k], n, s.m_w);
        else mix(a[k], c[k], w[k], n, s.m_w);
    }
    if constexpr (!kLead) {
        // The bass filters fade out as the treble rises past its middle (below it they are the
        // whole signal: then straight into w).
        bool below = true;
        // True only if every instance is in the lower half. A pair with one instance on each side
        // takes the general path.
        for (int k = 0; k < K; ++k) below = amp[k]->m_treble < 0.5f && below;
        if (below) {
            chains<K>(amp, &ampArchon100::m_bass, w, w, n);
        } else {
            // The filtered signal goes to d because w is still needed as the dry side of the
            // blend. At a treble of 0.75 the result is half of each, at 1 it is all dry, and at
            // 0.5 all filtered, which meets the plain copy used below the middle.
            chains<K>(amp, &ampArchon100::m_bass, w, d, n);
            for (int k = 0; k < K; ++k) {
                if (amp[k]->m_treble < 0.5f)
                    for (int i = 0; i < n; ++i) w[k][i] = d[k][i];
                else
                    mix(d[k], w[k], w[k], n, amp[k]->m_w);
            }
        }
    }
    bool bright[K], all = true;
    // The assignment stands to the left of && so that it runs for every instance. With all first,
    // a dark first instance would leave bright[1] unset.
    for (int k = 0; k < K; ++k) all = (bright[k] = amp[k]->m_brightOn) && all;
    if (all)
        chains<K>(amp, &ampArchon100::m_bright, w, w, n);
    else
        for (int k = 0; k < K; ++k)
            if (bright[k]) amp[k]->m_bright.process(w[k], n);
}

template <ArchonChannel C>
template <int K>
void ampArchon100<C>::power(ampArchon100* const* amp, float* const* w, int n)
{
    // The chain right after the preamp is the joined one. On lead that is the tone input, so the
    // power input is the separate chain here; on clean the roles are swapped.
    if constexpr (kLead)
        chains<K>(amp, &ampArchon100::m_single, w, w, n);
    else
        // The preamp's output high-pass, its output sections, then the power input.
        chainsAfterHp<K>(amp, &ampArchon100::m_hpOut, &ampArchon100::m_joined, w, w, n);
    if constexpr (K == 2) {
        Stage<PushPullClipper>::processPair(amp[0]->m_power, amp[1]->m_power, w[0], w[0], w[1], w[1], n);
        hpPair(amp[0]->m_hpPower, amp[1]->m_hpPower, w[0], w[0], w[1], w[1], n);
        TransformerStage::processTwin(amp[0]->m_transformer, w[0], w[0], amp[1]->m_transformer, w[1], w[1], n);
    } else {
        amp[0]->m_power.process(w[0], w[0], n);
        amp[0]->m_hpPower.HPF_Process(w[0], w[0], n);
        amp[0]->m_transformer.process(w[0], w[0], n);
    }
    if constexpr (kLead) {
        bool bright[K];
        for (int k = 0; k < K; ++k) {
            bright[k] = amp[k]->m_brightOn;
            amp[k]->follow(bright[k]);
        }
        // For a single instance K - 1 is 0, so the two sides are the same element and this branch
        // is never taken. For a pair it means the switches differ, and each instance runs its own
        // post chain alone.
        if (bright[0] != bright[K - 1]) {
            for (int k = 0; k < K; ++k) {
                if (bright[k])
                    amp[k]->m_postLit.process(w[k], n);
                else
                    amp[k]->m_post.process(w[k], n);
            }
        } else if (bright[0]) {
            chains<K>(amp, &ampArchon100::m_postLit, w, w, n);
        } else {
            chains<K>(amp, &ampArchon100::m_post, w, w, n);
        }
    }
}

template <ArchonChannel C>
template <int K>
void ampArchon100<C>::kernelOf(ampArchon100* const* amp, const float* const* in, float* const* w, int n)
{
    // The first stage reads in and leaves its result in w; the stages after it work in place. That
    // is why the second call passes w as both input and output.
    if constexpr (kLead) {
        preamp<K>(amp, in, w, n);
        toneStack<K>(amp, w, w, n);
    } else {
        toneStack<K>(amp, in, w, n);
        preamp<K>(amp, w, w, n);
    }
    power<K>(amp, w, n);
}

template <ArchonChannel C>
void ampArchon100<C>::kernel(const float* in, float* w, int n)
{
    // Wraps the single instance in arrays of one, so that it goes through the same stage code as a
    // pair.
    ampArchon100* const amp[1] = {this};
    const float* const from[1] = {in};
    float* const to[1] = {w};
    kernelOf<1>(amp, from, to, n);
}

template <ArchonChannel C>
void ampArchon100<C>::runPair(ampArchon100& a, ampArchon100& b, const float* inA, float* outA, const float* inB,
                              float* outB, int n)
{
    // The work may come in pieces, so the lambda uses the pointers and the length m it is handed,
    // not the outer ones.
    runPairPieces(a, b, inA, outA, inB, outB, n, [](ampArchon100* const* amp, const float* const* from, float* const* w, int m) {
        kernelOf<2>(amp, from, w, m);
    });
}

template <ArchonChannel C>
void ampArchon100<C>::clearState()
{
    // Add any new member with memory to this list, or its old signal will leak into the next run.
    // m_clip is absent because clipped() uses it through a const copy that carries nothing between
    // samples.
    m_hpIn.clearState();
    m_hpOut.clearState();
    m_hpPower.clearState();
    m_pre.clear();
    m_preOs.clear();
    m_osPeak1.clearState();
    m_osPeak2.clearState();
    m_joined.clear();
    m_single.clear();
    m_a.clear();
    m_b.clear();
    m_c.clear();
    m_bass.clear();
    m_bright.clear();
    m_power.clear();
    m_transformer.clear();
    // Both post chains are cleared although an instance runs only one of them per block, so a
    // later change of the bright switch does not bring back old signal.
    m_post.clear();
    m_postLit.clear();
}

// The member definitions are in this source file, so other files can link only against the
// channels instantiated here. A further channel would need its own line.
template class ampArchon100<ArchonChannel::Lead>;
template class ampArchon100<ArchonChannel::Clean>;
