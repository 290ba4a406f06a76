// Mark IV lead channel: the tone stack runs before the preamp, its three knobs interacting
// through blend curves; gain-dependent voicing into two clippers in series; a fixed five-band
// graphic EQ with its own switch and a bright switch; push-pull power stage.
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_staged/GainKnobs.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

// Runs the amp as a chain of filters, gains and clippers over one channel or a matched pair. Knob
// changes arrive in onParameter(), which only recomputes filter settings, gains and the EQ flag;
// the audio methods read those on the next block. kernel() and kernelTwin() hand the chain to
// TwinKernels, which calls back into work(), input(), preamp() and back() around the push-pull
// stage. Filter memory lives in the members, so a channel's blocks have to be processed in order.
// The sample-rate setup has to run before the defaults are applied, and it ends by clearing that
// memory.
constexpr int kKnobs = 8;
// Oversampling factor of the three raised-rate sections. A filter that runs inside one is given
// its cutoff divided by F, because it sees F samples for each base-rate sample: 10 Hz is set as 5.
constexpr int F = 2;
constexpr float kOutputGain = 2.8183827f;

constexpr const wchar_t* kBrightLabels[] = {L"Bright Off", L"Bright On"};
constexpr const wchar_t* kGeqLabels[] = {L"GEQ Off", L"GEQ On"};
// Picks the label for a switch. It has to agree with the v > 0.5f tests in onParameter(), or the
// label and the sound would change at different points; exactly 0.5 is off in both.
int onAboveHalf(float v) { return v > 0.5f ? 1 : 0; }

// An entry's position here is the index that onParameter() switches on and param() reads, so
// reordering the table means renumbering the cases too.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.65f, 0),
    DSPLib::knob(kIndexNames[1], 0.4f, 0),
    DSPLib::knob(kIndexNames[2], 0.2f, 0),
    DSPLib::knob(kIndexNames[3], 0.8f, 0),
    DSPLib::knob(kIndexNames[4], 0.8f, 2),
    DSPLib::choice(kIndexNames[5], 1.f, DSPLib::kOffOn, kBrightLabels, 1, nullptr, onAboveHalf),
    DSPLib::knob(kIndexNames[6], 0.45f, 2),
    DSPLib::choice(kIndexNames[7], 1.f, DSPLib::kOffOn, kGeqLabels, 2, nullptr, onAboveHalf),
};

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace gainMap {
using leadDrive::pts;
// Each row holds gain in dB, frequency and Q for one point of leadDrive::pts, so every table needs
// as many rows as there are points. The first two rows are equal in all five tables, so the
// voicing stands still between those points, and the fifth row has 0 dB throughout, which makes
// the voicing flat there.
constexpr double v1[][3] = {{-3, 2400, 3},   {-3, 2400, 3},     {0.48, 2400, 4.2}, {0.48, 2400, 4.2},
                            {0, 500, 2.4},   {1.5, 860, 3.5},   {5, 680, 3.5},     {7.5, 580, 3.5}};
constexpr double v2[][3] = {{-4, 800, 2.5},   {-4, 800, 2.5},    {-1.2, 680, 2.8},  {-0.82, 650, 2.8},
                            {0, 142, 3.6},    {-0.1, 142, 3.6},  {-0.1, 142, 3.6},  {-0.2, 125, 4.4}};
constexpr double v3[][3] = {{20, 60, 2}, {20, 60, 2}, {16.4, 40, 3.5}, {2.9, 37, 2.2},
                            {0, 35, 3},  {-4, 32, 3}, {-6, 26, 3.8},   {-7, 26, 4}};
constexpr double v4[][3] = {{0, 3550, 3.5},   {0, 3550, 3.5},   {-0.9, 3550, 3.5}, {0.7, 8400, 4.8},
                            {0, 2400, 4},     {0.4, 2000, 4.2}, {0.6, 1500, 4.2},  {0.4, 1500, 4.2}};
constexpr double v5[][3] = {{28, 11000, 3.2}, {28, 11000, 3.2},  {-2.5, 10000, 4.2}, {-1.3, 15000, 4.4},
                            {0, 6500, 3.8},   {-4.8, 7000, 4},   {-4.8, 7800, 4.8},  {-2.4, 9300, 4.8}};
} // namespace gainMap

namespace sectionA {
// The two low shelves work against each other. At knob 0 the cut of 15.5 dB below 300 Hz is met by
// a lift of 14.2 dB below 57 Hz, so the deepest bass ends near -1.3 dB while the band between is
// scooped. All four gains are 0 at the middle point.
constexpr double a1[][3] = {{14.2, 57, 2.8}, {7.7, 50, 2.6}, {0, 29, 4}, {-6.5, 28, 4}, {-3, 27, 4}};
constexpr double a2[][3] = {{-15.5, 300, 2.9}, {-9.8, 310, 3}, {0, 190, 2.4}, {12, 180, 2.6}, {12.8, 170, 2.8}};
constexpr double a3[][3] = {{0.26, 800, 4}, {1.3, 660, 4.2}, {0, 330, 4}, {-3.5, 340, 4}, {-3.5, 350, 4}};
constexpr double a4[][3] = {{-0.1, 2600, 2.3}, {-1.2, 2600, 2.3}, {0, 1000, 3.6}, {3.5, 1000, 3.6}, {3.5, 1000, 3.6}};
} // namespace sectionA

// Section B: settings L, M and H over tone knob 3; rows B1 gain, frequency, Q, B2 ..., B3 ...,
// the section gain in dB.
constexpr double kSectionB[3][10][5] = {
    {{0, 0, 0, 1.5, 0},
     {30, 30, 40, 40, 46},
     {2.8, 2.8, 3.2, 3.2, 3.2},
     {-15, -8.9, 0, 13.5, 10.5},
     {230, 170, 75, 75, 75},
     {2.6, 3, 3, 3, 2.6},
     {0, 0, 0, -1.2, -1.6},
     {85, 85, 85, 85, 85},
     {1.1, 1.1, 1.1, 1.1, 1.1},
     {0, 0, 0, 0, 7}},
    {{0, 0, 0, 1.6, 5.6},
     {30, 30, 30, 30, 46},
     {2.8, 2.8, 2.8, 2.8, 3.2},
     {-14.7, -8.9, 0, 13.8, 17},
     {1420, 1050, 335, 335, 302},
     {2.35, 2.5, 2.7, 2.7, 2.7},
     {0.5, 0.2, 0, 0, 0.1},
     {470, 400, 200, 200, 200},
     {0.7, 0.8, 0.8, 0.8, 0.8},
     {0, 0, 0, 0, 0.8}},
    {{0.5, -3, 0, -2.3, -0.8},
     {40, 28, 40, 40, 80},
     {4, 4.5, 3.5, 3.5, 2.2},
     {-14.7, -8.5, 0, 13.96, 17},
     {1250, 1000, 260, 260, 302},
     {2.35, 3.5, 4.6, 4.6, 4.8},
     {3.8, 1.9, 0, -10.3, -8},
     {500, 450, 255, 255, 185},
     {0.6, 0.7, 0.95, 0.95, 0.9},
     {0, 0, 0, 0, 0.8}},
};

// Section C: settings lo and hi over tone knob 2; rows C1 to C4 (gain, frequency, Q) and the
// section gain in dB.
constexpr double kSectionC[2][13][5] = {
    {{0.47, 0.5, 0, -2.3, -4.2},
     {72, 55, 38, 38, 36},
     {3, 3, 2.2, 2.2, 2.6},
     {0.28, 0.28, 0, -1, -1.23},
     {370, 270, 340, 340, 340},
     {3, 3, 3.8, 3.8, 3.8},
     {0.2, 0.2, 0, -0.35, -0.55},
     {1100, 1100, 1500, 1500, 1500},
     {3, 3, 3, 3, 3},
     {0.12, 0.07, 0, -0.45, -0.7},
     {10000, 11000, 11000, 11000, 12500},
     {1.5, 1.5, 1.5, 1.5, 1.5},
     {-1.23, -0.92, 0, 4.62, 6.8}},
    {{0.47, 0.5, 0, -2, -2},
     {72, 55, 38, 36, 36},
     {3, 3, 2.2, 2.6, 2.6},
     {0.28, 0.28, 0, -0.5, -0.5},
     {370, 270, 340, 340, 340},
     {3, 3, 3.8, 3.8, 3.8},
     {0.2, 0.2, 0, -2.5, -3},
     {1100, 1100, 1500, 500, 450},
     {3, 3, 3, 3, 3},
     {0.12, 0.07, 0, -0.5, -1},
     {10000, 11000, 11000, 12500, 12500},
     {1.5, 1.5, 1.5, 1.5, 1.5},
     {-1.23, -0.92, 0, 3, 4}},
};

namespace presence {
constexpr double pa[][3] = {{2.2, 55, 3.6}, {1.3, 55, 3.6}, {0.8, 40, 3}, {-2.5, 26, 3.4}, {-3, 26, 3.4}};
// The gain is 7.5 dB at every point; the knob moves only this shelf's frequency and Q.
constexpr double pb[][3] = {{7.5, 70, 1.8}, {7.5, 88, 2}, {7.5, 105, 2}, {7.5, 125, 2.2}, {7.5, 130, 2.4}};
constexpr double pc[][3] = {{3, 2500, 2.2}, {1.9, 2500, 1.8}, {6.5, 2500, 1.8}, {11, 2200, 2.1}, {11, 2000, 2.1}};
constexpr double pd[][3] = {{-8.3, 5000, 2.1}, {-2.7, 6500, 1.8}, {-2.3, 16000, 2}, {-6, 15000, 2.2}, {-6, 15000, 2.2}};
constexpr double gainDb[] = {0, 0, 0.5, 2.5, 3};
} // namespace presence

namespace master {
// The knob goes through taper first, and the result is looked up in db. As taper ends at 0.8, full
// knob lands between the 2.9 and 3.3 dB points and does not reach the last one.
constexpr double taperPts[] = {0, 0.1, 0.45, 1};
constexpr double taper[] = {0, 0.2, 0.25, 0.8};
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
constexpr double db[] = {-60, -7.5, -2.8, 0, 1.7, 2.9, 3.3};
} // namespace master

namespace geq {
// The points are symmetric about 0.5 and the band tables mirror around it: equal distances up and
// down give opposite gains at the same frequency and Q, and 0.5 is flat. Keep that symmetry when
// editing a row.
constexpr double pts[] = {0, 0.13, 0.25, 0.5, 0.75, 0.87, 1};
constexpr double positions[] = {0.89, 0.53, 0.24, 0.59, 0.79};
// The lowest band is made of two low shelves of opposite sign, both read at the same position. At
// 0.87, b1b lifts 9 dB below 255 Hz and b1a takes 7 dB back below 38 Hz, so the boost sits between
// them and only about 2 dB remains at the very bottom.
constexpr double b1a[][3] = {{12, 38, 2.5},  {7, 38, 2.5},  {3.5, 32, 2.6},  {0, 32, 2.6},
                             {-3.5, 32, 2.6}, {-7, 38, 2.5}, {-12, 38, 2.5}};
constexpr double b1b[][3] = {{-16, 205, 2.6}, {-9, 255, 2.2}, {-4.5, 440, 1.7}, {0, 500, 1.7},
                             {4.5, 440, 1.7}, {9, 255, 2.2},  {16, 205, 2.6}};
constexpr double b2[][3] = {{-11.5, 350, 0.6}, {-7.25, 350, 0.42}, {-3.5, 350, 0.2}, {0, 350, 0.2}, {3.5, 350, 0.2}, {7.25, 350, 0.42}, {11.5, 350, 0.6}};
constexpr double b3[][3] = {{-8.3, 725, 0.45}, {-5.6, 725, 0.38}, {-3, 725, 0.2}, {0, 725, 0.2}, {3, 725, 0.2}, {5.6, 725, 0.38}, {8.3, 725, 0.45}};
constexpr double b4[][3] = {{-9, 2000, 0.28}, {-6.2, 2000, 0.23}, {-3.2, 2000, 0.15}, {0, 2000, 0.15}, {3.2, 2000, 0.15}, {6.2, 2000, 0.23}, {9, 2000, 0.28}};
constexpr double b5a[][3] = {{-9.3, 4700, 0.62}, {-6, 4700, 0.62}, {-2.7, 3500, 0.35}, {0, 3500, 0.35},
                             {2.7, 3500, 0.35},  {6, 4700, 0.62},  {9.3, 4700, 0.62}};
constexpr double b5b[][3] = {{-3, 18000, 0.15}, {-3, 17000, 0.15}, {-3.1, 17000, 0.15}, {0, 17000, 0.15},
                             {3.1, 17000, 0.15}, {3, 17000, 0.15}, {3, 18000, 0.15}};
} // namespace geq

constexpr RationalClipper kInClip = RationalClipper::general(0.1f, 1.f, 5.f, 1.f, -0.1f, 1.f, 3.f, 1.f);
// Shared by both preamp clippers; clipIn() uses it unbiased and clipOut() shifts its input by
// -0.1. Changing it changes both, and kPreRest follows.
constexpr RationalClipper kPreClip = RationalClipper::general(0.37f, 1.f, 5.f, 1.f, -0.38f, 1.f, 30.f, 1.f);

// Reads one row of a section table at knob position v over the five points of kP5, so the rows
// need five columns.
template <std::size_t N>
float row(float v, const double (&ys)[N])
{
    return map(v, kP5, ys);
}

} // namespace

class ampMarkVCH3MarkIVRMST : public StagedAmp {
public:
    // Both calls are made here and not in the base constructor because the overrides touch this
    // class's members, which do not exist until the base is built.
    ampMarkVCH3MarkIVRMST() : StagedAmp(kTable)
    {
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_inHp5.setHPF(5.f);
        m_inHp120.setHPF(120.f);
        m_inHp10.setHPF(10.f);
        m_inSection.setFactor(F);
        m_input.r = kInClip;
        m_input.gIn = 1.9952624f;
        m_input.bias = -0.1f;
        // The bias's constant output is taken out at its source (the high-passes after the
        // stage remove it anyway), so a start from silence needs no time to settle.
        m_input.rest = kInClip(-0.1f);
        m_preSection.setFactor(F);
        // Uses the stored cutoff, not a constant, so a later rate change keeps the value the gain
        // knob last chose.
        m_preSectionHp.setHPF(m_sectionHpHz / F);
        m_preOut.set({{Kind::HP, 0.f, 94.f, 1.5f}});
        // Mirror image of the last shelf in both m_bright settings: +7 dB at 150 Hz, Q 3 goes into
        // the clippers and -7 dB comes out here. The lows therefore drive the clipping harder
        // without staying louder; altering one shelf alone would tilt the bass.
        m_preOutShelf.set({{Kind::LS, -7.f, 150.f, 3.f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(100.f, 100.f);
        m_push.setPreGainConst(0.29853827f);
        m_push.setPostGainConst(1.678804f);
        // The 1 ms attack is converted for the raised rate, since the push-pull stage steps F
        // times per base-rate sample.
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_transformer.setShape(2.f, 0.3f);
        m_transformer.setDelayForRate(rate);
        m_preHpIn.setHPF(10.f);
        m_preHpOut.setHPF(10.f);
        m_powerInnerHp.setHPF(10.f / F);
        m_powerOutHp.setHPF(10.f);
        updateGraphicEq();
        // Comes last, so audio restarts from silence with the new settings. Clearing must leave
        // the filter designs alone, as the graphic EQ was set just before.
        clearState();
    }

    // Drive in dB as leadDriveDb() returns it, before updateGain() subtracts 6 dB and splits it
    // between the clippers.
    float preampDriveDb() const { return m_preampDb; }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0:
            updateGain(leadDriveU(v));
            // The cutoff stays at 100 Hz up to half, then rises without a jump to 140 Hz at full.
            // At the default 0.65 it is 112 Hz, which is passed on as 56 because the filter runs
            // inside the doubled-rate section.
            m_sectionHpHz = v <= 0.5f ? 100.f : 100.f + 80.f * (v - 0.5f);
            m_preSectionHp.setHPF(m_sectionHpHz / F);
            break;
        case 1:
        case 2:
        // The knobs share sections: the first feeds A and B, the second C, and the third both B
        // and C. Moving any of them therefore recomputes the whole stack from the current three
        // values.
        case 3: updateToneStack(param(1), param(2), param(3)); break;
        case 4: {
            using namespace presence;
            m_presence.set({tri(Kind::LS, v, kP5, pa), tri(Kind::LS, v, kP5, pb), tri(Kind::HS, v, kP5, pc),
                            tri(Kind::HS, v, kP5, pd)});
            m_presenceGain = gain(map(v, kP5, gainDb));
            break;
        }
        case 5: initToneStack(v > 0.5f); break;
        case 6: {
            // At the default 0.45 the taper gives 0.25, which db maps to -7.5 dB, a factor of
            // about 0.42. At 0 the result is -60 dB, so the power stage is still fed a faint
            // signal.
            const float y = map(v, master::taperPts, master::taper);
            m_push.setPreGain(gain(map(y, master::pts, master::db)));
            break;
        }
        // Only the flag changes; the EQ bank keeps its design, and preamp() picks the matching
        // stage list on the next block.
        case 7: m_geqOn = v > 0.5f; break;
        default: break;
        }
    }

    // Resets signal memory only. Gains, filter designs and m_geqOn survive, so no knob has to be
    // applied again afterwards. A new filter member needs a line here, or its old tail would sound
    // after a reset.
    void clearState() override
    {
        m_inHp5.clearState();
        m_inHp120.clearState();
        m_inHp10.clearState();
        m_inSection.clear();
        m_bright.clear();
        m_sectionA.clear();
        m_sectionB.clear();
        m_sectionC.clear();
        m_preHpIn.clearState();
        m_voicing.clear();
        m_preSection.clear();
        m_preSectionHp.clearState();
        m_preOut.clear();
        m_preHpOut.clearState();
        m_preOutShelf.clear();
        m_geq.clear();
        m_presence.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampMarkVCH3MarkIVRMST::m_push, in, out, n);
    }
    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        return TwinKernels::inputPreampPowerBack(*this, other, &ampMarkVCH3MarkIVRMST::m_push, inA, outA, inB, outB, n);
    }

    // The stages around the power section: input() into the work buffer, the input section
    // and preamp() before it, back() after it; input() and preamp() are written once for one
    // channel or both (TwinKernels hands a Solo or a Duo).
    float* work(float* out)
    {
        (void)out;
        // The chain runs in the member buffer, and the caller's output is not written until the
        // scaling at the end of back().
        return m_mono.data;
    }
    template <class R>
    void input(const R& r)
    {
        // Input stage.
        r.lineIn([](auto& c) { return stages(c.m_inHp5, c.m_inHp120); });
    }

    // Written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void preamp(const R& r)
    {
        // Tone stack, before the preamp, and the preamp's input filters in one line.
        r.line([](auto& c) {
            return stages(c.m_inHp10, c.m_bright, Scale{c.m_brightGain}, c.m_sectionA, c.m_sectionB, Scale{c.m_sectionBGain},
                          c.m_sectionC, Scale{c.m_sectionCGain}, c.m_preHpIn, c.m_voicing);
        });
        // One channel's clipping section. The high-pass has to sit between the clippers: kPreClip
        // is asymmetric and leaves an offset, which would otherwise shift the operating point of
        // the second one.
        auto one = [](auto& c, float* x, int n) {
            c.m_preSection.process(x, x, n, [&c](float* w, int m) {
                c.clipIn(w, m);
                c.m_preSectionHp.HPF_Process(w, w, m);
                c.clipOut(w, m);
            });
        };
        r.split(one, [one](auto& a, auto& b, float* x, float* y, int n) {
            // The first lambda runs both channels' sections together, and the second is the
            // fallback that runs them one after the other. Both must perform the same steps in the
            // same order, so a change to one belongs in the other as well.
            a.m_preSection.processTwinOrEach(
                b.m_preSection, x, x, y, y, n,
                [&](float* wa, float* wb, int m) {
                    a.clipIn(wa, m);
                    b.clipIn(wb, m);
                    hpTwin(a.m_preSectionHp, wa, b.m_preSectionHp, wb, m);
                    a.clipOut(wa, m);
                    b.clipOut(wb, m);
                },
                [&] {
                    one(a, x, n);
                    one(b, y, n);
                });
        });
        // The preamp's output filters and the power stage's (the equaliser where it is on) in one line.
        auto power = [](auto& c, float* x, int n) {
            // The switch is tested once per block and selects a stage list fixed at compile time,
            // so the sample loop carries no test for the EQ.
            if (c.m_geqOn)
                std::apply([&](auto&&... s) { line(x, x, n, s...); }, c.powerStages(std::true_type{}));
            else
                std::apply([&](auto&&... s) { line(x, x, n, s...); }, c.powerStages(std::false_type{}));
        };
        r.split(power, [power](auto& a, auto& b, float* x, float* y, int n) {
            // With the EQ on in just one channel the stage lists differ in length and cannot be
            // paired, so each channel runs its own line.
            if (a.m_geqOn != b.m_geqOn) {
                power(a, x, n);
                power(b, y, n);
            } else if (a.m_geqOn) {
                lineTwin(x, x, y, y, n, a.powerStages(std::true_type{}), b.powerStages(std::true_type{}));
            } else {
                lineTwin(x, x, y, y, n, a.powerStages(std::false_type{}), b.powerStages(std::false_type{}));
            }
        });
    }
    // The flag is a type because the two lists are tuples of different types; an ordinary if could
    // not return both from one auto function.
    template <bool Geq>
    auto powerStages(std::bool_constant<Geq>)
    {
        if constexpr (Geq)
            return stages(m_preOut, m_preHpOut, m_preOutShelf, m_geq, m_presence, Scale{m_presenceGain});
        else
            return stages(m_preOut, m_preHpOut, m_preOutShelf, m_presence, Scale{m_presenceGain});
    }
    // The clippers on either side of the preamp section's high-pass.
    void clipIn(float* w, int m) const
    {
        const float g = m_preGain;
        shapePass(w, m, [g](auto v) { return kPreClip(g * v); });
    }
    void clipOut(float* w, int m) const
    {
        const float g = m_preGain, rest = kPreRest;
        // The bias makes the two halves of the wave clip differently. Subtracting the resting
        // output keeps silence at zero: for v = 0 the bracket is kPreClip(-0.1) minus the same
        // value.
        shapePass(w, m, [g, rest](auto v) { return 0.37583739f * (kPreClip(g * v - 0.1f) - rest); });
    }

    // Filters x in place, so the work buffer's contents are overwritten. The two-channel overload
    // below has to keep the same steps and order.
    void back(float* x, float* out, int n)
    {
        m_powerOutHp.HPF_Process(x, x, n);
        m_transformer.process(x, x, n);
        scaleInto(x, out, n, kOutputGain);
    }
    // back() of this channel (x) and o (y) in one pass.
    void back(ampMarkVCH3MarkIVRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        hpTwin(m_powerOutHp, x, o.m_powerOutHp, y, n);
        TransformerStage::processTwin(m_transformer, x, x, o.m_transformer, y, y, n);
        scaleInto(x, outA, n, kOutputGain);
        scaleInto(y, outB, n, kOutputGain);
    }

    // Needed because the stage methods TwinKernels calls are protected and the members it works on
    // are private.
    friend struct Staged::TwinKernels;

private:
    // The second clipper's output at rest, taken out at its source like the input stage's.
    static inline const float kPreRest = kPreClip(-0.1f);

    static void scale(float* x, int n, float g)
    {
        scaleInto(x, x, n, g);
    }

    void updateGain(float u)
    {
        using namespace gainMap;
        m_preampDb = leadDriveDb(u);
        // The square root shares the drive between the two clippers, each of which multiplies by
        // m_preGain. At 6 dB the total is 44.67, so each applies about 6.68; at 26 dB the total is
        // ten times that and each applies about 21.1.
        m_preGain = (float)std::sqrt(std::pow(10.0, (double(m_preampDb) - 6.0) / 20.0) * 44.668358);
        m_voicing.set({tri(Kind::LS, u, pts, v1), tri(Kind::LS, u, pts, v2), tri(Kind::LS, u, pts, v3),
                       tri(Kind::HS, u, pts, v4), tri(Kind::HS, u, pts, v5)});
    }

    void initToneStack(bool on)
    {
        if (on)
            m_bright.set({{Kind::LS, -20.f, 65.f, 3.8f},
                          {Kind::LS, -15.5f, 255.f, 2.6f},
                          {Kind::HS, -12.5f, 7500.f, 2.4f},
                          {Kind::HS, -16.f, 15200.f, 2.4f},
                          {Kind::LS, 7.f, 150.f, 3.f}});
        else
            m_bright.set({{Kind::LS, -18.f, 62.f, 3.8f},
                          {Kind::LS, -11.f, 220.f, 2.f},
                          {Kind::HS, -10.f, 6000.f, 3.5f},
                          {Kind::HS, -25.f, 14000.f, 3.f},
                          {Kind::LS, 7.f, 150.f, 3.f}});
        // This factor comes ahead of the preamp clippers, so switching bright on adds about 6.5 dB
        // of drive as well as changing the tone.
        m_brightGain = on ? 2.113489f : 1.f;
    }

    // Recomputes all three sections. With the third knob at 0.5 every gain in section B is 0 dB
    // whatever the first knob says, and the second knob at 0.5 does the same for section C.
    void updateToneStack(float t1, float t2, float t3)
    {
        using namespace sectionA;
        m_sectionA.set({tri(Kind::LS, t1, kP5, a1), tri(Kind::LS, t1, kP5, a2), tri(Kind::HS, t1, kP5, a3),
                        tri(Kind::HS, t1, kP5, a4)});
        // Section B: the M setting blended toward L or H by tone knob 1.
        int other;
        float w;
        // Both halves measure the distance from the middle as 0 to 1 before shaping it: 0.75 gives
        // 0.5 toward H, and the default 0.4 gives 0.2 toward L.
        if (t1 >= 0.5f) {
            other = 2;
            w = Taper::curve(4, 2.f * (t1 - 0.5f));
        } else {
            other = 0;
            w = Taper::curve(5, 1.f - 2.f * t1);
        }
        float b[10];
        // The blend is made on the filter parameters, not on two filtered signals, so the section
        // stays three filters. With the third knob at 0.25 and w at 0.5, the B2 frequency is
        // halfway between L's 170 and M's 1050, which is 610 Hz.
        for (int p = 0; p < 10; ++p) b[p] = row(t3, kSectionB[other][p]) * w + row(t3, kSectionB[1][p]) * (1.f - w);
        m_sectionB.set({{Kind::LS, b[0], b[1], b[2]}, {Kind::HS, b[3], b[4], b[5]}, {Kind::PK, b[6], b[7], b[8]}});
        m_sectionBGain = gain(b[9]);
        // Section C: the lo setting, blended toward hi by tone knob 3 in its upper half.
        const float wc = t3 >= 0.5f ? Taper::curve(4, 2.f * (t3 - 0.5f)) : 0.f;
        float c[13];
        // Below half, the third knob has no effect on this section and the lo table is used as it
        // stands. The order of the rows must match the indices used in the set() call that
        // follows.
        for (int p = 0; p < 13; ++p)
            c[p] = t3 >= 0.5f ? row(t2, kSectionC[1][p]) * wc + row(t2, kSectionC[0][p]) * (1.f - wc)
                              : row(t2, kSectionC[0][p]);
        m_sectionC.set({{Kind::LS, c[0], c[1], c[2]},
                        {Kind::LS, c[3], c[4], c[5]},
                        {Kind::HS, c[6], c[7], c[8]},
                        {Kind::HS, c[9], c[10], c[11]}});
        m_sectionCGain = gain(c[12]);
    }

    void updateGraphicEq()
    {
        using namespace geq;
        const float p1 = (float)positions[0], p2 = (float)positions[1], p3 = (float)positions[2],
                    p4 = (float)positions[3], p5 = (float)positions[4];
        // Seven filters serve five positions, because the first and last bands use two each. The
        // positions are constants, so this runs only from onSampleRateChanged() and not from a
        // knob.
        m_geq.set({tri(Kind::LS, p1, pts, b1a), tri(Kind::LS, p1, pts, b1b),
                   tri(Kind::PK, p2, pts, b2), tri(Kind::PK, p3, pts, b3), tri(Kind::PK, p4, pts, b4),
                   tri(Kind::PK, p5, pts, b5a), tri(Kind::PK, p5, pts, b5b)});
    }

    FiltOnePole m_inHp5, m_inHp120, m_inHp10, m_preHpIn, m_preSectionHp, m_preHpOut, m_powerInnerHp, m_powerOutHp;
    OversampledSection m_inSection, m_preSection, m_powerSection;
    ShiftedStage m_input;
    // A bank's size equals the number of filters its set() call lists; adding a filter to a list
    // means enlarging the bank.
    Bank<5> m_bright, m_voicing;
    Bank<4> m_sectionA, m_sectionC, m_presence;
    Bank<3> m_sectionB;
    float m_brightGain = 1.f, m_sectionBGain = 1.f, m_sectionCGain = 1.f, m_presenceGain = 1.f;
    // m_sectionHpHz holds the cutoff in real Hz, before the division by F. Its starting value
    // matters because the constructor sets the filter from it before any knob has been applied.
    float m_preGain = 1.f, m_preampDb = 0.f, m_sectionHpHz = 100.f;
    Bank<1> m_preOut, m_preOutShelf;
    Bank<7> m_geq;
    // Starts on, in agreement with the default of 1 in kTable.
    bool m_geqOn = true;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampMarkVCH3MarkIVRMST);
