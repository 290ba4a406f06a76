// Two-channel British combo with one volume per channel and a four-way input selector (either
// channel alone or both jumpered in two voicings); a tone stack of two middle branches mixed by
// the treble knob, presence in the power amp and an output transformer.
#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

enum { kSelector, kVol1, kVol2, kBass, kMiddle, kTreble, kPresence, kKnobs };
// m_pos holds the raw result of choice(kSelector) and is compared with these names, so their order
// has to follow the selector's entries.
enum { kCh1, kCh2, kJump1, kJump2 };

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::choice(kIndexNames[0], 0.5f, kFourWayValues, kFourWayLabels, 0, nullptr, decodeFourWay),
    DSPLib::knob(kIndexNames[1], 0.4f), DSPLib::knob(kIndexNames[2], 0.3f), DSPLib::knob(kIndexNames[3], 0.6f),
    DSPLib::knob(kIndexNames[4], 0.5f), DSPLib::knob(kIndexNames[5], 0.4f), DSPLib::knob(kIndexNames[6], 0.3f),
};

// Seven breakpoints, so each table read through kP7 needs seven rows. The tone tables for bass,
// the first middle branch and treble hold a gain of 0 in the fourth row, at 0.5, and are flat
// there; the volume tables have no such neutral point.
constexpr double kP7[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};

namespace ch1 {
// The shelf gets shallower while the level rises. Far below the corner the sum goes from -50 + 10
// = -40 dB at volume 0 to -37 + 21.2 = -15.8 dB at 1, a span of 24.2 dB, while the highs gain only
// 11.2 dB. Turning up therefore also fills in the bass, and volume 0 does not mute this channel.
constexpr double c1[][3] = {{-50, 500, 3.2}, {-48, 300, 3.1}, {-44, 220, 3},  {-42.5, 200, 3},
                            {-41, 190, 2.9}, {-37, 150, 2.2}, {-37, 110, 1.7}};
constexpr double level[] = {10, 15, 19.2, 19.8, 20.2, 21, 21.2};
} // namespace ch1

namespace ch2 {
// The first two rows are equal in d1, d2 and d3, so between 0 and 0.2 the tone stands still and
// only the level moves, from -30 to -20 dB.
constexpr double d1[][3] = {{3.5, 200, 1.5}, {3.5, 200, 1.5}, {5.2, 140, 1.5}, {5.5, 90, 1.5},
                            {5.5, 90, 1.5},  {4.8, 90, 1.5},  {4.7, 90, 1.5}};
constexpr double d2[][3] = {{-20, 4200, 2.2}, {-20, 4200, 2.2}, {-21, 4300, 2.1}, {-21, 4300, 2.1},
                            {-22.2, 4700, 2.1}, {-24, 5000, 2},  {-22, 5200, 2}};
constexpr double d3[][3] = {{-8, 20500, 2}, {-8, 20500, 2}, {-8, 20500, 1.8}, {-8, 20500, 1.8},
                            {-8, 20500, 3}, {-8.5, 20500, 3}, {-6, 20500, 3}};
constexpr double level[] = {-30, -20, -10, -7, -4.8, 5.6, 10.9};
} // namespace ch2

namespace pathA {
// The 0 dB first row looks out of line with the -36.5 after it, but it is paired with a level of
// -100 dB, where the path is practically off and its tone does not matter.
constexpr double j1a1[][3] = {{0, 485, 2.85}, {-36.5, 485, 2.85}, {-33, 330, 2.6}, {-30.8, 323, 2.6},
                              {-30, 300, 2.6}, {-25, 280, 2.1},    {-22, 260, 1.7}};
// Both jumpered positions read this table, so a change here alters Jump1 and Jump2 together.
constexpr double j1a2[][3] = {{0, 110, 0.7}, {-3, 110, 0.7}, {-3, 110, 0.7}, {-2, 110, 0.7},
                              {-1.4, 110, 0.7}, {-1, 70, 0.7}, {-1, 70, 0.7}};
constexpr double j1Level[] = {-100, 14.5, 18.8, 19.5, 19.6, 20.3, 20.3};
constexpr double j2a1[][3] = {{-35.5, 510, 2.95}, {-35.5, 510, 2.95}, {-33, 330, 2.6}, {-30.8, 323, 2.6},
                              {-30.5, 300, 2.6},  {-25.5, 280, 2.1},  {-22, 260, 1.7}};
constexpr double j2a3[][3] = {{-5.2, 8300, 2}, {-5.2, 8300, 2}, {-7.2, 8700, 2}, {-7.5, 8700, 2},
                              {-7.8, 8700, 2}, {-8, 8700, 2},   {-8, 8800, 2}};
constexpr double j2Level[] = {-50, 13.8, 18, 18.8, 19, 19.7, 20};
} // namespace pathA

namespace pathB {
// These tables hold gains alone; the corner frequencies are constants in setVol2. j1b3 and j1b4
// also serve Jump2, while j2b2 and j2Level replace their Jump1 counterparts.
constexpr double j1b2[] = {-28, -28, -28, -29, -29, -30, -28};
constexpr double j1b3[] = {-3.5, -3.5, -3, -3, -3, -3, -3.5};
constexpr double j1b4[] = {2, 2, 1, 0, 0, 1, 1.5};
constexpr double j1Level[] = {-32, -21, -10.2, -6, -3.7, 6, 11};
constexpr double j2b2[] = {-21, -21, -22, -23, -23, -24, -22};
constexpr double j2Level[] = {-32, -20.5, -9.5, -5, -2.7, 6.5, 12};
} // namespace pathB

namespace bass {
constexpr double b1[][3] = {{-9.2, 47, 0.22}, {-6, 44, 0.26}, {-1.5, 42, 0.3}, {0, 42, 0.3},
                            {0.5, 60, 0.5},   {2.6, 20, 0.23}, {3.3, 20, 0.23}};
constexpr double b2[][3] = {{1.6, 760, 0.7},  {1.3, 620, 0.7},  {0.2, 500, 0.8}, {0, 500, 0.8},
                            {-0.4, 500, 0.8}, {-0.7, 450, 0.7}, {-0.75, 450, 0.7}};
constexpr double b3[][3] = {{0, 100, 0.7},    {-0.35, 1300, 0.7}, {-0.3, 1100, 0.7}, {0, 1100, 0.7},
                            {-0.3, 1100, 0.7}, {-0.3, 1100, 0.7}, {-0.2, 1100, 0.7}};
// A small trim: at most 0.25 dB of cut below the centre and nothing from 0.5 up.
constexpr double level[] = {-0.15, -0.2, -0.25, 0, 0, 0, 0};
} // namespace bass

namespace midA {
constexpr double a1[][3] = {{-0.7, 44, 0.63}, {-0.4, 44, 0.63}, {-0.3, 45, 0.7}, {0, 45, 0.7},
                            {0.1, 30, 0.7},   {0.2, 30, 0.7},   {0.7, 30, 0.5}};
constexpr double a2[][3] = {{-4.8, 920, 0.9}, {-2.4, 920, 0.8}, {-0.9, 920, 0.7}, {0, 920, 0.7},
                            {0.5, 750, 0.7},  {1, 750, 0.7},    {1.3, 750, 0.7}};
constexpr double a3[][3] = {{-2.4, 600, 9}, {-1.4, 500, 8}, {-0.6, 480, 8}, {0, 480, 8},
                            {0.3, 350, 4},  {0.7, 280, 3},  {0.9, 300, 3}};
} // namespace midA

namespace midB {
// This branch has its own five breakpoints, so its tables must be read with these and not with
// kP7. Both branches are still flat at 0.5.
constexpr double pts[] = {0, 0.2, 0.5, 0.8, 1};
constexpr double b1[][3] = {{2, 350, 0.6}, {0.85, 300, 0.6}, {0, 300, 0.6}, {-0.35, 120, 0.7}, {-0.6, 180, 0.7}};
constexpr double b2[][3] = {{-8.2, 610, 1.1}, {-4.1, 600, 1}, {0, 600, 1}, {1.85, 580, 0.85}, {2.3, 550, 0.7}};
constexpr double b3[][3] = {{-0.25, 2000, 0.6}, {-0.2, 1500, 0.6}, {0, 1500, 0.6}, {0.2, 1500, 0.6}, {0.1, 1500, 0.6}};
} // namespace midB

namespace treble {
constexpr double t1[][3] = {{-1.9, 200, 1.8}, {-1.1, 200, 1.8}, {-0.95, 200, 1.8}, {0, 200, 1.8},
                            {0.6, 100, 1.5},  {1.1, 200, 1.7},  {1.7, 100, 1.5}};
constexpr double t2[][3] = {{3, 920, 5}, {1.9, 920, 5}, {1, 850, 5}, {0, 850, 5}, {-0.8, 850, 5}, {-1.9, 800, 5}, {-2.5, 750, 5}};
constexpr double t3[][3] = {{-6, 1950, 2.5}, {-3.75, 1600, 2.4}, {-1.6, 1300, 2.3}, {0, 1300, 2.3},
                            {1.3, 2000, 2.5}, {3.5, 1700, 2},     {5.1, 1800, 1.9}};
} // namespace treble

} // namespace

// The selector picks which input chains exist for the signal: onParameter stores the position, the
// two volume setters design only that position's chains, and kernel runs only those. What follows
// is common to all positions: preamp, voicing, two parallel middle branches, bass, treble and
// presence in one chain, power stage and transformer.
class ampSV20C : public VintageAmp {
public:
    ampSV20C() : VintageAmp(kTable, 2, 1.06f)
    {
        // The rate-dependent parts are prepared before the defaults are applied, and both calls
        // wait for this body because overrides cannot be reached from the base constructor.
        onSampleRateChanged();
        applyDefaults();
    }

protected:
    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hpIn.setHPF(5.f);
        m_hpOut.setHPF(10.f);
        m_pre.setRate();
        m_power.setRate();
        setupBritPre(m_pre.form, 3.98107195f, 0.354813397f, rate);
        setupBritPower(m_power.form, rate);
        setupTransformer(m_transformer, rate);
    }

    void onParameter(int index, float v) override
    {
        switch (index) {
        case kSelector:
            // The position has to be stored first, because setVol1 and setVol2 branch on it; the
            // other way round they would redesign the chains of the position being left.
            m_pos = choice(kSelector);
            // The two single channels have a voicing each, while both jumpered positions share the
            // one in the last branch.
            if (m_pos == kCh1)
                m_voicing.set({{Kind::LS, 15.5f, 95.f, 3.4f}, {Kind::LS, -19.f, 26.f, 4.f}, {Kind::HS, -5.f, 360.f, 4.f},
                               {Kind::HS, 5.2f, 1700.f, 2.6f}, {Kind::HS, -16.f, 20000.f, 1.8f}, {Kind::HS, -2.f, 8000.f, 2.8f}});
            else if (m_pos == kCh2)
                m_voicing.set({{Kind::LS, 10.8f, 85.f, 3.4f}, {Kind::LS, -26.f, 29.f, 4.f}, {Kind::HS, -4.7f, 360.f, 4.f},
                               {Kind::HS, 5.f, 1680.f, 3.3f}, {Kind::HS, -16.f, 20000.f, 1.8f}, {Kind::HS, -2.f, 8000.f, 2.8f}});
            else
                m_voicing.set({{Kind::LS, 21.5f, 80.f, 3.3f}, {Kind::LS, -28.f, 32.f, 4.1f}, {Kind::HS, -5.4f, 380.f, 3.8f},
                               {Kind::HS, 4.5f, 1450.f, 2.8f}, {Kind::HS, -16.f, 19900.f, 1.5f}, {Kind::HS, -5.f, 6000.f, 2.5f}});
            // Volumes may have moved while another position was active, so the new chains are
            // designed from the stored values. For a single channel, the setter of the other one
            // matches no branch and does nothing.
            setVol1(param(kVol1));
            setVol2(param(kVol2));
            break;
        case kVol1: setVol1(v); break;
        case kVol2: setVol2(v); break;
        case kBass:
            m_back.setFrom(0, {row(Kind::PK, v, kP7, bass::b1), row(Kind::PK, v, kP7, bass::b2),
                               row(Kind::PK, v, kP7, bass::b3)});
            // This level belongs to the bass knob and sits in the chain after the three bass
            // sections, apart from the presence gain applied around the whole chain.
            m_back.setGain(gain(map(v, kP7, bass::level)));
            break;
        case kMiddle:
            // Both branches are redesigned together, since they are two responses to one knob; the
            // treble knob only sets how they are blended.
            m_midA.set({row(Kind::PK, v, kP7, midA::a1), row(Kind::PK, v, kP7, midA::a2), row(Kind::HS, v, kP7, midA::a3)});
            m_midB.set({row(Kind::PK, v, midB::pts, midB::b1), row(Kind::PK, v, midB::pts, midB::b2),
                        row(Kind::PK, v, midB::pts, midB::b3)});
            break;
        case kTreble:
            m_back.setFrom(kBassFilters, {row(Kind::LS, v, kP7, treble::t1), row(Kind::LS, v, kP7, treble::t2),
                               row(Kind::HS, v, kP7, treble::t3)});
            // The mix stays at 0 up to a treble of 0.5, then climbs: 0.75 gives 0.5 and 1 gives 1.
            // In the lower half the knob works through its three shelves alone.
            m_mix = std::fmax(0.f, 2.f * (v - 0.5f));
            break;
        // The start index is 3 + 3 = 6, just past the treble sections. The call both writes
        // sections into m_back and returns the gain that kernel applies with them.
        case kPresence: m_presenceGain = setBritPresence(m_back, v, kBassFilters + 3); break;
        default: break;
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        // A single channel's filters run the input high-pass on their own loop; the high-pass
        // after the preamp runs on the voicing's.
        FiltOnePole::HpRun hpIn = m_hpIn.hpRun(), hpOut = m_hpOut.hpRun();
        // Each case must end with its result in w and the high-pass state handed back, as the
        // shared stages below rely on both. Chains of the other positions are not run.
        switch (m_pos) {
        case kCh1: {
            // The level is applied on the filter's own loop and comes before the preamp, so it
            // sets the drive as well as the loudness.
            GainBy g{m_levelC};
            m_c.process(in, w, n, hpIn, g);
            m_hpIn.keep(hpIn);
            break;
        }
        case kCh2: {
            GainBy g{m_levelD};
            m_d.process(in, w, n, hpIn, g);
            m_hpIn.keep(hpIn);
            break;
        }
        case kJump1: {
            // Path a on path b's loop, both after the high-pass.
            float* b = m_scratchA.data;
            // The order inside Then matters: the high-pass comes first, so path a receives the
            // filtered sample just as path b does. The size in Beside has to match the chain it
            // comes from, two sections here and three for m_j2a below.
            Then<FiltOnePole::HpRun, Chain<2>::Beside> hooks{hpIn, m_j1a.beside(w)};
            m_j1b.process(in, b, n, hooks);
            // Both states are read back from the hook pair, which is what the loop advanced.
            m_hpIn.keep(hooks.a);
            m_j1a.keep(hooks.b);
            // Path a is in w and path b in scratch, so the levels follow in that same order;
            // swapping one pair without the other would cross the two volumes.
            mixGains(w, b, w, n, m_j1LevelA, m_j1LevelB);
            break;
        }
        default: {
            float* b = m_scratchA.data;
            Then<FiltOnePole::HpRun, Chain<3>::Beside> hooks{hpIn, m_j2a.beside(w)};
            m_j2b.process(in, b, n, hooks);
            m_hpIn.keep(hooks.a);
            m_j2a.keep(hooks.b);
            mixGains(w, b, w, n, m_j2LevelA, m_j2LevelB);
            break;
        }
        }
        m_pre.process(w, w, n);
        m_voicing.process(w, w, n, hpOut);
        m_hpOut.keep(hpOut);
        // Scratch A held path b in the jumpered positions; that has already been mixed into w, so
        // the buffer can be reused.
        float* a = m_scratchA.data;
        float* c = m_scratchB.data;
        // The two middle branches on one wavefront (each reads w).
        Chain<3>::processPair(m_midA, m_midB, w, a, w, c, n);
        // Until this call w must stay intact, because it is the input of both branches.
        mixBranches(a, c, w, n, m_mix);
        Through none;
        GainBy presence{m_presenceGain};
        m_back.process(w, w, n, none, presence);
        m_power.process(w, w, n);
        m_transformer.process(w, w, n);
    }

    // The chains of all four positions are cleared, not just the active one's, so a later switch
    // of the selector cannot release signal from before the reset. Designed coefficients'
    // companions, the levels and the mix, are left alone.
    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_c.clear();
        m_d.clear();
        m_j1a.clear();
        m_j1b.clear();
        m_j2a.clear();
        m_j2b.clear();
        m_voicing.clear();
        m_midA.clear();
        m_midB.clear();
        m_back.clear();
        m_pre.clear();
        m_power.clear();
        m_transformer.clear();
    }

private:
    // Each volume redesigns the paths of the current position only; a position's paths are
    // redesigned from the stored volumes when it is selected.
    void setVol1(float v)
    {
        // There is no branch for kCh2: turning this knob there changes nothing audible, and its
        // value is picked up when a position that uses it is selected.
        if (m_pos == kCh1) {
            m_c.set({row(Kind::LS, v, kP7, ch1::c1)});
            m_levelC = gain(map(v, kP7, ch1::level));
        } else if (m_pos == kJump1) {
            m_j1a.set({row(Kind::LS, v, kP7, pathA::j1a1), row(Kind::PK, v, kP7, pathA::j1a2)});
            m_j1LevelA = gain(map(v, kP7, pathA::j1Level));
        } else if (m_pos == kJump2) {
            m_j2a.set({row(Kind::LS, v, kP7, pathA::j2a1), row(Kind::PK, v, kP7, pathA::j1a2), row(Kind::HS, v, kP7, pathA::j2a3)});
            m_j2LevelA = gain(map(v, kP7, pathA::j2Level));
        }
    }
    void setVol2(float v)
    {
        // The mirror case of setVol1, with no branch for kCh1.
        if (m_pos == kCh2) {
            m_d.set({row(Kind::HS, v, kP7, ch2::d1), row(Kind::HS, v, kP7, ch2::d2), row(Kind::HS, v, kP7, ch2::d3)});
            m_levelD = gain(map(v, kP7, ch2::level));
        } else if (m_pos == kJump1) {
            // The first section is fixed and the other three move in gain only. At volume 0.5 the
            // gains are -29, -3 and 0 dB, with a path level of -6 dB.
            m_j1b.set({{Kind::HS, 3.f, 100.f, 1.5f},
                       {Kind::HS, map(v, kP7, pathB::j1b2), 5900.f, 2.45f},
                       {Kind::LS, map(v, kP7, pathB::j1b3), 250.f, 3.8f},
                       {Kind::LS, map(v, kP7, pathB::j1b4), 60.f, 4.f}});
            m_j1LevelB = gain(map(v, kP7, pathB::j1Level));
        } else if (m_pos == kJump2) {
            // Same layout as Jump1 with a gentler upper shelf: at volume 0.5 it cuts 23 dB instead
            // of 29, and the path level is -5 dB.
            m_j2b.set({{Kind::HS, 3.f, 100.f, 1.5f},
                       {Kind::HS, map(v, kP7, pathB::j2b2), 5700.f, 1.8f},
                       {Kind::LS, map(v, kP7, pathB::j1b3), 250.f, 3.8f},
                       {Kind::LS, map(v, kP7, pathB::j1b4), 60.f, 4.f}});
            m_j2LevelB = gain(map(v, kP7, pathB::j2Level));
        }
    }

    // The setters read this before any selector change has stored a value, so it needs a valid
    // position from the start.
    int m_pos = kJump1;
    FiltOnePole m_hpIn, m_hpOut;
    Chain<1> m_c;
    Chain<3> m_d;
    Chain<2> m_j1a;
    Chain<3> m_j2a;
    Chain<4> m_j1b, m_j2b;
    // One level per path and position, each written only by the setter branch that designs the
    // matching chain, so filters and level stay in step.
    float m_levelC = 1.f, m_levelD = 1.f, m_j1LevelA = 1.f, m_j1LevelB = 1.f, m_j2LevelA = 1.f, m_j2LevelB = 1.f;
    Chain<6> m_voicing;
    Chain<3> m_midA, m_midB;
    // Bass (sections 0 to 2), its level, treble (3 to 5), then presence (6 to 10): one wavefront.
    static constexpr int kBassFilters = 3;
    // Eleven sections: three bass, three treble and five presence. The second argument places the
    // gain from setGain after the bass sections, so kBassFilters fixes both that point and the
    // start indices used in onParameter.
    Chain<kBassFilters + 8, kBassFilters> m_back;
    float m_mix = 0.f;
    float m_presenceGain = 1.f;
    Stage<ShiftedClipper> m_pre;
    Stage<PushPullClipper> m_power;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampSV20C);
