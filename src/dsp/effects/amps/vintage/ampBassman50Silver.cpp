// Two-channel silver-panel bass amp: the tone stack runs before the preamp; each channel has its
// own volume, bass and treble, the bass channel a deep switch and the normal channel a bright
// switch; a master ahead of the push-pull power stage and an output transformer.
#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

// The values index kTable and come back as the index in onParameter, so the order here must stay
// that of the table's rows. kKnobs is the row count.
enum { kChannel, kDeep, kBassVol, kBassTreble, kBassBass, kBright, kNormVol, kNormTreble, kNormBass, kMaster, kKnobs };

constexpr const wchar_t* kChannelLabels[] = {L"Bass Channel", L"Normal Channel"};
constexpr const wchar_t* kDeepLabels[] = {L"Deep OFF", L"Deep ON"};
constexpr const wchar_t* kBrightLabels[] = {L"Bright OFF", L"Bright ON"};

// Applied (and re-applied after a rate change) in the order 0, 1, 2, 4, 3, 5, 6, 8, 7, 9.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::choice(kIndexNames[0], 1.f, DSPLib::kOffOn, kChannelLabels, 0),
    DSPLib::choice(kIndexNames[1], 0.f, DSPLib::kOffOn, kDeepLabels, 1),
    DSPLib::knob(kIndexNames[2], 0.5f, 2),
    DSPLib::knob(kIndexNames[3], 0.6f, 4),
    DSPLib::knob(kIndexNames[4], 0.4f, 3),
    DSPLib::choice(kIndexNames[5], 0.f, DSPLib::kOffOn, kBrightLabels, 5),
    DSPLib::knob(kIndexNames[6], 0.5f, 6),
    DSPLib::knob(kIndexNames[7], 0.6f, 8),
    DSPLib::knob(kIndexNames[8], 0.4f, 7),
    DSPLib::knob(kIndexNames[9], 0.5f, 9),
};

// Knob positions of the six-row tables below. Each row is a gain in dB, a frequency in Hz and a Q
// or slope. The tone tables have 0 dB in the row at 0.6, so a tone knob there leaves its sections
// flat.
constexpr double kP6[] = {0, 0.2, 0.4, 0.6, 0.8, 1};

namespace bassVol {
// The first three rows are equal, so from 0 to 0.4 the shelf holds still and the knob changes just
// the gain below.
constexpr double hs[][3] = {{3.2, 6500, 1.9}, {3.2, 6500, 1.9}, {3.2, 6500, 1.9}, {0, 6000, 2.3}, {0, 6000, 2.3}, {9, 8600, 1.9}};
constexpr double ls[][3] = {{-1.6, 90, 4.4}, {-1.6, 90, 4.4}, {-1.6, 90, 4.4}, {0, 83, 4.4}, {1.4, 83, 4.4}, {2.4, 85, 4.5}};
// Gain into the preamp in dB. The knob's low end is -28 dB, not silence.
constexpr double gainDb[] = {-28, -18, -12, -6, -1.1, 2.3};
} // namespace bassVol

namespace normVol {
// The normal volume has its own knob positions, used by its shelves and its gain alike. Reading
// these tables with kP6 would put the second and third rows at the wrong places.
constexpr double pts[] = {0, 0.25, 0.4, 0.6, 0.8, 1};
constexpr double hs[][3] = {{4.5, 7300, 1.8}, {4.5, 7300, 1.8}, {4.5, 7300, 1.8}, {0, 6000, 2.3}, {1, 6000, 2.3}, {10, 9200, 2.3}};
constexpr double ls[][3] = {{-2.9, 80, 3.8}, {-2.9, 80, 3.8}, {-2.9, 80, 3.8}, {0, 75, 3.8}, {1.4, 75, 3.8}, {2.35, 70, 3.5}};
constexpr double gainDb[] = {-33, -16, -8.27, 0, 4.66, 7.5};
} // namespace normVol


namespace bassBass {
// The off tables serve the bass knob with the deep switch off, the on tables with it on. Both sets
// drive the same three sections in the same order: peak, low shelf, peak.
constexpr double offPk1[][3] = {{-0.2, 800, 0.9}, {0, 500, 1.1}, {-0.3, 390, 1.1}, {0, 430, 1}, {0.35, 430, 1}, {0.5, 420, 1}};
constexpr double offLs[][3] = {{-8, 110, 2.5}, {-5, 140, 4}, {-1.5, 72, 4}, {0, 72, 4}, {0.7, 75, 4}, {1.2, 65, 5}};
constexpr double offPk2[][3] = {{3.1, 277, 1.1}, {3, 273, 1.1}, {1, 230, 0.9}, {0, 230, 0.9}, {-0.48, 200, 0.9}, {-0.85, 190, 0.75}};
constexpr double onPk1[][3] = {{1, 420, 0.7}, {1, 395, 0.7}, {0.8, 225, 0.7}, {0, 225, 0.7}, {-0.5, 165, 0.7}, {-0.75, 165, 0.6}};
constexpr double onLs[][3] = {{-9, 120, 2.8}, {-7.5, 135, 3.2}, {-1.8, 90, 3.2}, {0, 90, 3.2}, {1.5, 62, 3}, {2.85, 57, 2.3}};
// At 0 dB up to knob 0.8, so with deep on this peak comes in over the last fifth of the knob's
// travel.
constexpr double onPk2[][3] = {{0, 277, 1.1}, {0, 277, 1.1}, {0, 277, 1.1}, {0, 277, 1.1}, {0, 200, 0.9}, {0.4, 800, 0.3}};
} // namespace bassBass

namespace bassTreble {
constexpr double offHs[][3] = {{-38, 1200, 3.5}, {-28, 800, 3.5}, {-7, 380, 9}, {0, 380, 9}, {5.5, 250, 12}, {9.8, 215, 9.5}};
constexpr double offPk1[][3] = {{0.7, 80, 0.7}, {0.7, 80, 0.7}, {0, 80, 0.7}, {0, 80, 0.7}, {0, 80, 0.7}, {0.2, 50, 0.7}};
constexpr double offPk2[][3] = {{6.2, 280, 0.8}, {6.2, 280, 0.8}, {1, 200, 0.8}, {0, 200, 0.8}, {-0.53, 120, 0.9}, {-0.9, 115, 1}};
constexpr double onHs[][3] = {{-11, 900, 2.5}, {-11.15, 872, 2.3}, {-4.6, 590, 2.5}, {0, 590, 2.5}, {4.4, 390, 2.5}, {8.2, 290, 2.5}};
// Flat at every knob position, but still needed: the section would otherwise keep the peak
// designed while deep was off.
constexpr double onPk1[][3] = {{0, 70, 0.7}, {0, 70, 0.7}, {0, 70, 0.7}, {0, 70, 0.7}, {0, 70, 0.7}, {0, 70, 0.7}};
constexpr double onPk2[][3] = {{1.5, 180, 0.5}, {1.5, 230, 0.6}, {0.75, 230, 0.6}, {0, 230, 0.6}, {-1.2, 170, 0.8}, {-2.6, 160, 0.8}};
} // namespace bassTreble

namespace normTreble {
// Four sections for one knob: the first shelf does the main work, and the others correct the low
// end, the mids and the top.
constexpr double hs1[][3] = {{-11.5, 950, 2.3}, {-11.5, 950, 2.3}, {-4.5, 700, 3.5}, {0, 475, 6.5}, {4, 475, 6.5}, {6.4, 425, 6.5}};
constexpr double ls[][3] = {{2, 26, 4}, {3, 26, 4}, {-0.5, 26, 4}, {0, 26, 4}, {-0.9, 26, 4}, {1, 26, 4}};
constexpr double pk[][3] = {{4, 520, 0.5}, {3.7, 520, 0.5}, {1.58, 450, 0.5}, {0, 400, 0.5}, {-1.55, 400, 0.5}, {-2.6, 330, 0.52}};
constexpr double hs2[][3] = {{-1.5, 3000, 3}, {-0.25, 4000, 3}, {-0.15, 6000, 3}, {0, 6000, 3}, {0.3, 6000, 3}, {1, 6000, 2.5}};
} // namespace normTreble

namespace normBass {
constexpr double hs[][3] = {{-0.1, 230, 4}, {-0.1, 230, 4}, {-0.31, 230, 4}, {0, 230, 4}, {-0.33, 230, 4}, {-0.4, 130, 4}};
constexpr double ls[][3] = {{-14, 220, 2.5}, {-9.6, 158, 3.3}, {-3, 112, 3.1}, {0, 78, 4}, {1.05, 78, 4}, {2.6, 57, 2.3}};
constexpr double pk[][3] = {{2.9, 540, 0.6}, {2.4, 505, 0.9}, {0.62, 400, 0.8}, {0, 300, 0.58}, {-0.38, 300, 0.58}, {-0.5, 300, 0.65}};
} // namespace normBass

namespace master {
constexpr double bassHs[][3] = {{1.6, 3200, 4}, {1.6, 3200, 4}, {0.4, 2800, 4.5}, {0, 10000, 1.8}, {2, 10000, 1.8}, {4, 11500, 1.9}};
constexpr double bassLs[][3] = {{0, 85, 4.5}, {0, 85, 4.5}, {-2.7, 85, 4.5}, {0, 75, 3.1}, {2.7, 75, 3.1}, {4.5, 69, 2.5}};
constexpr double bassPk[][3] = {{-0.42, 620, 0.4}, {-0.42, 620, 0.4}, {-0.42, 620, 0.4}, {0, 630, 0.3}, {0.8, 630, 0.3}, {1.2, 630, 0.32}};
// At knob 0 the power stage's input gain is -100 dB, a factor of 0.00001, so the signal all but
// vanishes. The normal channel takes its level from normDb, and its master filters come from
// setUsMaster instead of tables here.
constexpr double bassDb[] = {-100, -31.8, -4.9, 0, 3.3, 6.3};
constexpr double normDb[] = {-100, -32.5, -5, 0, 3, 5.8};
} // namespace master

} // namespace

// Holds a separate filter path for each channel and runs the one m_normal selects. The preamp,
// master filters, power stage and transformer are shared, so their channel-dependent settings must
// be renewed or picked again when the channel changes.
class ampBassman50Silver : public VintageAmp {
public:
    ampBassman50Silver() : VintageAmp(kTable, 2, 2.977f)
    {
        // Rates and fixed designs come first, then the defaults go through onParameter. The
        // channel defaults to normal, which m_normal already says, so no states are moved at the
        // start.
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
        setupAsymPre(m_pre.form);
        setupUsPower(m_power.form, rate);
        setupTransformer(m_transformer, rate);
        // The voicing hangs on the switches and not on a knob's value, so it is designed again
        // here for the new rate. Just the active channel's path is written; the other gets its
        // voicing at the next channel change.
        setVoicing();
    }

    // Turns one changed control into new filter designs and gains; kernel then just reads them.
    // Several cases read other controls too, since bright depends on the normal volume and the
    // bass tone tables on the deep switch.
    void onParameter(int index, float v) override
    {
        switch (index) {
        case kChannel: {
            // States may move only on a real change. If the same channel were set again, taking
            // them from the idle path would replace the running states with old ones and could
            // click.
            const bool was = m_normal;
            m_normal = choice(kChannel) == 1;
            // The voicing filters go on with their states in the other channel's path.
            if (m_normal && !was) m_normPath.takeStates(kVoicing, m_bassPath, kVoicing, 6);
            if (!m_normal && was) m_bassPath.takeStates(kVoicing, m_normPath, kVoicing, 6);
            // Must follow the update of m_normal, because setVoicing and setMaster both choose the
            // path or tables by it.
            setVoicing();
            if (m_normal) {
                setNormVol();
                setBright();
            } else {
                setBassVol();
                setBassBass();
                setBassTreble();
            }
            // m_master holds one design for both channels, so it must be rebuilt for the new one,
            // along with that channel's power gain.
            setMaster();
            break;
        }
        // Deep selects among designs in three places, so all three are renewed. While the normal
        // channel runs, setVoicing writes that channel's path, and the bass voicing picks the
        // switch up at the next channel change.
        case kDeep:
            setVoicing();
            setBassBass();
            setBassTreble();
            break;
        case kBassVol: setBassVol(); break;
        case kBassTreble: setBassTreble(); break;
        case kBassBass: setBassBass(); break;
        case kBright:
            m_brightOn = choice(kBright) == 1;
            setBright();
            break;
        // The bright filter is designed from the volume, so it has to follow this knob as well as
        // its own switch.
        case kNormVol:
            setNormVol();
            setBright();
            break;
        case kNormTreble:
            // Sections 11 to 14, after the three of the bass knob. At 0.6 all four rows are 0 dB.
            m_normPath.setOne(kTone + 3, row(Kind::HS, v, kP6, normTreble::hs1));
            m_normPath.setOne(kTone + 4, row(Kind::LS, v, kP6, normTreble::ls));
            m_normPath.setOne(kTone + 5, row(Kind::PK, v, kP6, normTreble::pk));
            m_normPath.setOne(kTone + 6, row(Kind::HS, v, kP6, normTreble::hs2));
            break;
        case kNormBass:
            m_normPath.setOne(kTone + 0, row(Kind::HS, v, kP6, normBass::hs));
            m_normPath.setOne(kTone + 1, row(Kind::LS, v, kP6, normBass::ls));
            m_normPath.setOne(kTone + 2, row(Kind::PK, v, kP6, normBass::pk));
            break;
        case kMaster: setMaster(); break;
        default: break;
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        // Tone stack first: volume filters, voicing (the bass channel's with its gain) and the
        // tone filters on one wavefront; the input high-pass after it on the last chain's loop.
        Through none;
        // A working copy of the high-pass for the loop. It must go back through keep() after
        // whichever branch ran, or the next block would start from old state.
        FiltOnePole::HpRun hp = m_hpIn.hpRun();
        if (m_normal) {
            // The bright filter is a separate chain, so switching it off skips its work. The
            // high-pass moves to the path's own loop then, and so runs once per sample in each
            // branch.
            if (m_brightOn) {
                m_normPath.process(in, w, n);
                m_bright.process(w, w, n, none, hp);
            } else {
                m_normPath.process(in, w, n, none, hp);
            }
        } else {
            m_bassPath.process(in, w, n, none, hp);
        }
        m_hpIn.keep(hp);
        // Preamp, power amp, transformer.
        m_pre.form.gi = m_normal ? m_normPreGain : m_bassPreGain;
        m_pre.process(w, w, n);
        // The high-pass after the preamp on the master filters' loop.
        FiltOnePole::HpRun hpOut = m_hpOut.hpRun();
        m_master.process(w, w, n, hpOut);
        m_hpOut.keep(hpOut);
        // The master acts as gain into the clipper, so it sets how hard the power stage is driven
        // as well as how loud it is.
        m_power.form.gi = m_normal ? m_normPowerGain : m_bassPowerGain;
        m_power.process(w, w, n);
        m_transformer.process(w, w, n);
    }

    // Clears both paths, not just the running one, so that neither can bring back old sound when
    // it is selected.
    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_normPath.clear();
        m_bassPath.clear();
        m_bright.clear();
        m_master.clear();
        m_pre.clear();
        m_power.clear();
        m_transformer.clear();
    }

private:
    // Designs the six voicing sections of the active path. Each variant fills all six slots, with
    // 0 dB sections where it needs fewer, so that states can move between the paths slot by slot.
    void setVoicing()
    {
        const bool deep = choice(kDeep) == 1;
        if (m_normal) {
            m_normPath.setFrom(kVoicing, {{Kind::LS, -10.f, 30.f, 3.7f},
                           {Kind::LS, 9.f, 200.f, 3.8f},
                           {Kind::PK, -6.1f, 450.f, 0.5f},
                           {Kind::HS, 8.f, 1850.f, 3.5f},
                           {Kind::HS, 2.8f, 1400.f, 3.f},
                           {Kind::HS, -18.f, 12050.f, 2.7f}});
            m_bassPath.setGain(1.f);
        } else if (!deep) {
            m_bassPath.setFrom(kVoicing, {{Kind::LS, 0.f, 30.f, 3.7f},
                           {Kind::LS, 15.f, 130.f, 3.2f},
                           {Kind::PK, -5.5f, 280.f, 0.8f},
                           {Kind::HS, -20.f, 7500.f, 3.4f},
                           {Kind::HS, 5.7f, 590.f, 3.2f},
                           {Kind::HS, -10.f, 16000.f, 3.5f}});
            m_bassPath.setGain(1.f);
        } else {
            m_bassPath.setFrom(kVoicing, {{Kind::LS, 0.f, 30.f, 3.7f},
                           {Kind::LS, 9.f, 192.f, 4.f},
                           {Kind::LS, 0.f, 40.f, 3.f},
                           {Kind::HS, -20.f, 7500.f, 3.4f},
                           {Kind::HS, 3.f, 590.f, 3.2f},
                           {Kind::HS, -10.f, 16000.f, 3.5f}});
            // 1.678804 is +4.5 dB, applied after the voicing and ahead of the tone sections. The
            // branch without deep must put the gain back to 1, or the boost would stay on.
            m_bassPath.setGain(1.678804f);
        }
    }
    // The knob shapes sections 0 and 1 and sets the gain that kernel hands to the preamp. At 0.6
    // both shelves are flat and the gain is -6 dB, about 0.5.
    void setBassVol()
    {
        const float v = param(kBassVol);
        m_bassPath.setFrom(0, {row(Kind::HS, v, kP6, bassVol::hs), row(Kind::LS, v, kP6, bassVol::ls)});
        m_bassPreGain = gain(map(v, kP6, bassVol::gainDb));
    }
    // Same scheme as the bass volume, on its own positions: at 0.4 the gain is -8.27 dB, about
    // 0.386.
    void setNormVol()
    {
        const float v = param(kNormVol);
        m_normPath.setFrom(0, {row(Kind::HS, v, normVol::pts, normVol::hs), row(Kind::LS, v, normVol::pts, normVol::ls)});
        m_normPreGain = gain(map(v, normVol::pts, normVol::gainDb));
    }
    void setBright()
    {
        setUsBright(m_bright, param(kNormVol));
    }
    // Writes sections 8 to 10. At knob 0.4 with deep off these are -0.3 dB at 390 Hz, -1.5 dB at
    // 72 Hz and +1 dB at 230 Hz; with deep on, +0.8 dB at 225 Hz, -1.8 dB at 90 Hz and a flat
    // peak.
    void setBassBass()
    {
        using namespace bassBass;
        const float v = param(kBassBass);
        const bool deep = choice(kDeep) == 1;
        m_bassPath.setOne(kBassTone + 0, row(Kind::PK, v, kP6, deep ? onPk1 : offPk1));
        m_bassPath.setOne(kBassTone + 1, row(Kind::LS, v, kP6, deep ? onLs : offLs));
        m_bassPath.setOne(kBassTone + 2, row(Kind::PK, v, kP6, deep ? onPk2 : offPk2));
    }
    void setBassTreble()
    {
        using namespace bassTreble;
        // The namespace is opened inside the function because bassBass has tables of the same
        // names. Opened at file level, both would make onPk1 and offPk1 ambiguous.
        const float v = param(kBassTreble);
        const bool deep = choice(kDeep) == 1;
        m_bassPath.setOne(kBassTone + 3, row(Kind::HS, v, kP6, deep ? onHs : offHs));
        m_bassPath.setOne(kBassTone + 4, row(Kind::PK, v, kP6, deep ? onPk1 : offPk1));
        m_bassPath.setOne(kBassTone + 5, row(Kind::PK, v, kP6, deep ? onPk2 : offPk2));
    }
    // Only the active channel's design and power gain are written, so this has to run again on a
    // channel change.
    void setMaster()
    {
        using namespace master;
        const float v = param(kMaster);
        if (m_normal) {
            setUsMaster(m_master, v);
            m_normPowerGain = gain(map(v, kP6, normDb));
        } else {
            m_master.set({row(Kind::HS, v, kP6, bassHs), row(Kind::LS, v, kP6, bassLs), row(Kind::PK, v, kP6, bassPk)});
            m_bassPowerGain = gain(map(v, kP6, bassDb));
        }
    }

    // Starts as the channel's default and picks the path, the gains and the master tables.
    bool m_normal = true;
    bool m_brightOn = false; // the bright switch, kept on its change (kernel reads it each call)
    FiltOnePole m_hpIn, m_hpOut;
    // Volume filters (sections 0, 1), voicing (2 to 7), then the tone filters (8 to 14 in the
    // normal path; 8 to 13 in the bass path, after the voicing's gain). Each path holds its own
    // design of the voicing; its states move with the channel switch.
    static constexpr int kVoicing = 2, kTone = 8, kBassTone = 8;
    // Two volume, six voicing and seven tone sections make 15. The bass path has six tone
    // sections, 14 in all, and its second argument puts the chain's gain ahead of section 8.
    Chain<15> m_normPath;
    Chain<kBassTone + 6, kBassTone> m_bassPath;
    Chain<2> m_bright;
    Chain<3> m_master;
    float m_bassPreGain = 1.f, m_normPreGain = 1.f, m_bassPowerGain = 1.f, m_normPowerGain = 1.f;
    Stage<AsymClipper> m_pre;
    Stage<PushPullClipper> m_power;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampBassman50Silver);
