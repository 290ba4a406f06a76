/*
 * Learns the spectrum of the player's guitar and filters it towards a chosen target instrument.
 * m_status leads through reset (0), input check (1), analysis, standby (3) and play (4); the learn
 * knob moves it, and a finished analysis enters standby by itself. UpdateFilterCoef turns target
 * and learned curve into a request, and buildLoop designs it on its own thread into one of two
 * slots. kernel picks up a finished slot at a block edge through the atomic m_slotState, so audio
 * does not wait for a design. Readouts leave through the m_rt atomics.
 */
#include "dsp/effects/modelling/GuitarModelingBlock.h"

#include "dsp/blocks/resample/Resample.h"
#include "dsp/effects/modelling/FIR2Imp.h"
#include "dsp/effects/modelling/FIRDataCheck.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/ProcessInChunks.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
constexpr float kWindowSeconds = 4.f;
constexpr int kBandEdges[] = {0, 16, 64, 128, 280, 745, 2047};
const wchar_t* const kStateText[] = {L"Reset", L"Input Check", L"Analyzing", L"Standby", L"Play"};
const wchar_t* const kPickupText[] = {L"Neck Pickup", L"Middle Pickup", L"Bridge Pickup"};

// The five commands lie away from the limits (0.25 gives 1, 0.75 gives 3), so small rounding
// errors in the knob value do no harm.
int fifth(float x) {
    if (x < 0.2f) return 0;
    if (x < 0.4f) return 1;
    if (x < 0.6f) return 2;
    if (x < 0.8f) return 3;
    return 4;
}

std::wstring widen(const char* s) {
    std::wstring w;
    // Without the unsigned cast, bytes above 127 could widen to negative values.
    for (; *s; ++s) w.push_back(wchar_t(static_cast<unsigned char>(*s)));
    return w;
}

// Designs read the calling thread's rate; this sets it for one scope.
struct RateSet {
    float saved;
    explicit RateSet(float r) : saved(LibCommon::sampleRate) { LibCommon::sampleRate = r; }
    ~RateSet() { LibCommon::sampleRate = saved; }
};
} // namespace

namespace {
constexpr float kCommands[] = {0.f, 0.25f, 0.5f, 0.75f, 1.f};
constexpr float kTargetItems[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f,
                                  0.009f, 0.010f, 0.011f, 0.012f, 0.013f, 0.014f, 0.015f, 0.016f, 0.017f,
                                  0.018f, 0.019f, 0.020f, 0.021f, 0.022f, 0.023f, 0.024f, 0.025f};
constexpr float kFrets[] = {0.f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
int decodeCommand(float x) { return fifth(x); }
// Rounding rather than truncating keeps a product such as 2.9999 on target 3.
int decodeTarget(float x) { return int(std::lround(double(x) * 1000.0)); }
// The small offset lifts a product that lands just under a whole number back onto it.
int decodeFret(float x) { return int(std::floor(x * 10.f + 1e-4f)); }

DSPLib::ParamSpec row(const wchar_t* name, float def, int order, float lo = 0.f, float hi = 1.f) {
    DSPLib::ParamSpec s = DSPLib::knob(name, def, order);
    s.lo = lo;
    s.hi = hi;
    return s;
}

// Order of first application and of re-application after a rate change: the learn command
// first, then target and pickup (each rebuilds), the user EQ, the rest.
const DSPLib::ParamSpec kTable[GuitarModelingBlock::kKnobs] = {
    [] {
        auto s = DSPLib::choice(L"0", 0.f, kCommands, {}, 0, nullptr, decodeCommand);
        s.command = true;
        return s;
    }(),
    DSPLib::choice(L"1", 0.f, kTargetItems, {}, 1, nullptr, decodeTarget),
    row(L"2", 0.f, 2, 0.f, 2.f),
    row(L"3", 0.5f, 6),
    row(L"4", 0.5f, 7),
    row(L"5", 0.5f, 5),
    row(L"6", 0.5f, 4),
    row(L"7", 0.5f, 3),
    row(L"8", 1.f, 8),
    row(L"9", 0.5f, 9),
    [] {
        auto s = DSPLib::choice(L"10", 0.f, kFrets, {}, 10, nullptr, decodeFret);
        s.command = true;
        return s;
    }(),
    row(L"11", 44100.f, 11, 8000.f, 384000.f),
    DSPLib::choice(L"12", 0.f, DSPLib::kItems3, {}, 12),
    DSPLib::choice(L"13", 0.f, DSPLib::kItems3, {}, 13),
    DSPLib::choice(L"14", 0.f, DSPLib::kItems3, {}, 14),
};
} // namespace

GuitarModelingBlock::GuitarModelingBlock(int steps, bool inputCheck)
    : m_steps(std::clamp(steps, 1, kMaxSteps)), m_hasInputCheck(inputCheck) {
    // The buffers used by the audio path get their full size here, so processing has no need to
    // allocate.
    m_stepSpectra.assign(size_t(m_steps), std::vector<float>(kBins, 0.f));
    for (auto& l : m_learned) l.assign(kBins, 0.f);
    m_correction.assign(kBins, 0.f);
    for (auto& w : m_work) w.assign(kBins, 0.f);
    for (int c = 0; c < 2; ++c) {
        m_dry[c].assign(kChunk, 0.f);
        m_wet[c].assign(kChunk, 0.f);
    }
    // Four seconds of one-sample blocks at the highest rate.
    m_ring.assign(size_t(kWindowSeconds * DSPLib::kMaxSampleRate) + 1, 0);
    for (auto& s : m_slots) s.taps.assign(kMaxTaps, 0.f);
    for (auto& v : m_rt) v.store(0.f);
    // Without an input check there is nothing to pass, so realtime value 6 reads 1 from the start.
    if (!m_hasInputCheck) m_inputPassed = 1;
    // Started after the slots have their tap storage, which buildLoop writes to, and before
    // applyDefaults, whose knobs already queue builds.
    m_thread = std::thread([this] { buildLoop(); });
    setTable(kTable);
    applyDefaults();
    onSampleRateChanged();
}

GuitarModelingBlock::~GuitarModelingBlock() {
    {
        // m_stop changes under the mutex so that the build thread cannot test it, miss the change
        // and then sleep through the notification. The join below waits for a design in progress.
        std::lock_guard<std::mutex> g(m_reqMutex);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// ---- parameters -------------------------------------------------------------------------

void GuitarModelingBlock::onParameter(int index, float value) {
    switch (index) {
    case 0:
        learnCommand(value);
        break;
    case 1: {
        const int t = decodeTarget(value);
        // An out-of-range target keeps the previous one; the build below is still requested.
        if (t >= 0 && t < GuitarData::kTargets) {
            m_target = t;
            m_kind = GuitarData::kTargetInfo[t].kind;
            // The model types count from the first target of their kind: target 23 of kind 2 is
            // bass type 1, target 25 of kind 1 is acoustic type 1. The kind column of the target
            // table must agree with these offsets.
            if (m_kind == 2)
                for (auto& b : m_bass) b.setTargetBass(t - 22);
            if (m_kind == 1)
                for (auto& a : m_acoustic) a.setTargetAcousticType(t - 24);
        }
        UpdateFilterCoef();
        break;
    }
    case 2: {
        const long p = std::lround(value);
        if (p >= 0 && p <= 2) {
            m_pickup = int(p);
            for (auto& b : m_bass) b.setPickUpPosition(m_pickup);
            for (auto& a : m_acoustic) a.setPickUpPosition(m_pickup);
        }
        UpdateFilterCoef();
        break;
    }
    case 3: case 4: case 5: case 6: case 7: setUserEq(index, value); break;
    case 8: m_mixTarget = value; break;
    // The knob spans -12 to +12 dB: 0 gives about 0.25, 0.5 gives 1 and 1 gives about 3.98. kernel
    // glides to the new value.
    case 9: m_levelTarget = std::pow(10.f, (24.f * value - 12.f) / 20.f); break;
    case 10: resetToFret(value); break;
    case 11: break; // stored only
    // Knobs 12 to 14 hold one variant for each pickup, in thousandths: 0.002 is stored as 2.
    default: m_enhanceVariant[index - 12] = int(std::lround(value * 1000.f)); break; // next rebuild
    }
    publishRealtime();
}

std::wstring GuitarModelingBlock::getParameterText(int index) {
    switch (index) {
    // Knob 0 shows its stored command like every knob; the learn state is realtime data.
    case 1: return widen(GuitarData::kTargetInfo[std::clamp(m_target, 0, GuitarData::kTargets - 1)].text);
    case 2: return kPickupText[std::clamp(m_pickup, 0, 2)];
    default: return ParamFx::getParameterText(index);
    }
}

std::wstring GuitarModelingBlock::paramText(int index, float x) const {
    switch (index) {
    case 0: return kStateText[fifth(x)];
    case 1: {
        const int t = decodeTarget(x);
        return (t >= 0 && t < GuitarData::kTargets) ? widen(GuitarData::kTargetInfo[t].text) : L"target error";
    }
    case 2: {
        const long p = std::lround(double(x));
        return (p >= 0 && p <= 2) ? kPickupText[p] : L"pickup error";
    }
    case 8: return wstringWithFormat(L"%1.1f%%", double(x) * 100.0);
    case 10: return wstringWithFormat(L"Reset to fret %d", 2 * decodeFret(x));
    case 11: return wstringWithFormat(L"%1.1f", double(x));
    default: return wstringWithFormat(L"%1.1f", double(x) * 10.0);
    }
}

// Knobs 7, 6, 5, 3 and 4 are the bands from low to high; 3 and 4 stand in that order. A value of
// 0.5 means 0 dB in each band; the high shelf reaches 20 dB either way, the others 12.
void GuitarModelingBlock::setUserEq(int knob, float x) {
    const RateSet rs(m_fSampleRate);
    for (auto& eq : m_eq) {
        switch (knob) {
        case 7: eq[0].setLS(24.f * x - 12.f, 220.f, 4.f); break;
        case 6: eq[1].setPK(24.f * x - 12.f, 440.f, 0.7f); break;
        case 5: eq[2].setPK(24.f * x - 12.f, 880.f, 0.7f); break;
        case 3: eq[3].setPK(24.f * x - 12.f, 1760.f, 0.7f); break;
        case 4: eq[4].setHS(40.f * x - 20.f, 4000.f, 8.f); break;
        default: break;
        }
    }
}

// Filters 5 to 9 belong to the target's enhance set. They stay neutral until applySlot brings the
// settings of a finished build.
void GuitarModelingBlock::setEnhanceFlat() {
    const RateSet rs(m_fSampleRate);
    for (auto& eq : m_eq) {
        eq[5].setLS(0.f, 220.f, 4.f);
        eq[6].setPK(0.f, 440.f, 0.7f);
        eq[7].setPK(0.f, 880.f, 0.7f);
        eq[8].setPK(0.f, 1760.f, 0.7f);
        eq[9].setHS(0.f, 4000.f, 8.f);
    }
}

void GuitarModelingBlock::learnCommand(float x) {
    switch (fifth(x)) {
    case 0:
        // Forgets the captures, the learned curves and the correction. No build is queued, so the
        // taps in use stay as they are.
        m_analyser.reset();
        m_detector.reset();
        m_detector.setLevelCheckMode(0);
        m_status = 0;
        m_step = 0;
        std::fill(m_marks, m_marks + kMaxSteps, 0);
        for (auto& s : m_stepSpectra) std::fill(s.begin(), s.end(), 0.f);
        for (int p = 0; p < 3; ++p) {
            m_learnedMark[p] = false;
            std::fill(m_learned[p].begin(), m_learned[p].end(), 0.f);
        }
        m_failReason = m_noNoteEvent = 0;
        m_noNoteSamples = 0.0;
        std::fill(m_correction.begin(), m_correction.end(), 0.f);
        for (auto& w : m_work) std::fill(w.begin(), w.end(), 0.f);
        break;
    case 1:
        m_analyser.reset();
        m_detector.reset();
        m_detector.setLevelCheckMode(1);
        m_status = 1;
        m_failReason = m_noNoteEvent = 0;
        m_noNoteSamples = 0.0;
        // m_count2 and m_count3 mirror the contents of m_ring, so ring and counts are cleared
        // together.
        std::fill(m_ring.begin(), m_ring.end(), 0);
        m_ringLen = 0;
        m_ringPos = m_count2 = m_count3 = 0;
        m_goodTime = 0.f;
        m_inputPassed = m_hasInputCheck ? 0 : 1;
        break;
    case 2:
        m_detector.setLevelCheckMode(0);
        // Starting from reset or input check drops the curve learned for the current pickup. In
        // other states the command changes only the level check, and the learned curves stay.
        if (m_status == 0 || m_status == 1) {
            m_status = kAnalysisOngoing;
            std::fill(m_learned[m_pickup].begin(), m_learned[m_pickup].end(), 0.f);
            m_learnedMark[m_pickup] = false;
            // A run never captures past its last step: a finished earlier run starts over.
            if (m_step >= m_steps || std::count(m_marks, m_marks + m_steps, 1) >= m_steps) {
                m_step = 0;
                std::fill(m_marks, m_marks + kMaxSteps, 0);
            }
        }
        break;
    case 3: m_status = 3; break;
    default:
        m_status = 4;
        UpdateFilterCoef();
        break;
    }
}

// Goes back to an earlier step: x = 0.3 gives step 3, shown as fret 6. Captures and marks from
// that step on are dropped, the earlier ones kept.
void GuitarModelingBlock::resetToFret(float x) {
    // Clamped to the last step, so the run never captures past it.
    const int f = std::clamp(int(std::floor(x * 10.f)), 0, m_steps - 1);
    m_step = f;
    for (int s = f; s < m_steps; ++s) {
        m_marks[s] = 0;
        std::fill(m_stepSpectra[size_t(s)].begin(), m_stepSpectra[size_t(s)].end(), 0.f);
    }
    m_analyser.reset();
    m_detector.reset();
    m_detector.setLevelCheckMode(0);
    m_noNoteSamples = 0.0;
}

// ---- filter build ------------------------------------------------------------------------

void GuitarModelingBlock::UpdateFilterCoef() {
    // Collects all inputs of a design and hands them to the build thread. It is called on changes
    // of target or pickup, on entering play and after a profile is loaded.
    const GuitarData::TargetRow& row = GuitarData::targetRow(m_pickup, m_target);
    // An unlearned pickup has no curve to divide by, so the request repeats the last correction
    // and gain.
    if (m_learnedMark[m_pickup]) {
        m_rowGain = row.wetGain;
        const float* learned = m_learned[m_pickup].data();
        // The correction is target over learned: 0.4 over 0.8 gives 0.5. Bins with almost no
        // learned level get 1, as the quotient would be huge or infinite there.
        for (int k = 0; k < kBins; ++k)
            m_correction[size_t(k)] = learned[k] <= 0.00001f ? 1.f : row.curve[k] / learned[k];
    }
    const int v = m_enhanceVariant[m_pickup];
    // A row holds two enhance sets of 15 numbers, three for each of five filters. Variant 2 reads
    // the second set and its level; the others read the first.
    const int o = v == 2 ? 15 : 0;
    std::lock_guard<std::mutex> g(m_reqMutex);
    // The request is filled under the mutex, so the build thread cannot see a half-written one. A
    // newer request overwrites one not yet taken, and just the latest gets designed.
    std::copy(m_correction.begin(), m_correction.end(), m_request.correction.begin());
    m_request.rate = m_fSampleRate;
    std::copy(row.enhance + o, row.enhance + o + 15, m_request.enhance.begin());
    m_request.enhanceLevelDb = row.levels[v == 2 ? 1 : 0];
    m_request.targetGain = m_rowGain;
    m_reqDirty = true;
    m_cv.notify_one();
}

void GuitarModelingBlock::buildLoop() {
    Request r;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(m_reqMutex);
            m_cv.wait(g, [this] { return m_stop || m_reqDirty; });
            if (m_stop) return;
            // Working on a copy lets the lock go before the slow design, so knob changes do not
            // wait for it.
            r = m_request;
            m_reqDirty = false;
            // Set under the same lock that clears m_reqDirty; otherwise waitForBuild could find
            // both false with the design still to come.
            m_building = true;
        }
        // Take back a slot the audio thread has not picked up yet, else use the one not playing.
        int st = m_slotState.load(std::memory_order_acquire);
        int slot;
        for (;;) {
            const int a = activeOf(st), p = pendingOf(st);
            // With slot 0 playing the design goes to 1; with slot 1 or nothing playing it goes to
            // 0.
            slot = p >= 0 ? p : (a == 0 ? 1 : 0);
            // Clearing the pending part before writing keeps the audio thread from picking up a
            // slot that is being overwritten. If the audio thread got there first, the exchange
            // fails, st is reloaded and the choice is made again.
            if (m_slotState.compare_exchange_weak(st, slotState(a, -1), std::memory_order_acq_rel)) break;
        }
        design(r, m_slots[slot]);
        // The release half of the exchange pairs with the acquire in kernel: once the audio thread
        // sees the slot as pending, it also sees the finished taps.
        st = m_slotState.load(std::memory_order_acquire);
        while (!m_slotState.compare_exchange_weak(st, slotState(activeOf(st), slot), std::memory_order_acq_rel)) {
        }
        {
            std::lock_guard<std::mutex> g(m_reqMutex);
            // Cleared only after the slot is published, so a successful waitForBuild means that
            // the design can be picked up.
            m_building = false;
        }
        m_cv.notify_all();
    }
}

void GuitarModelingBlock::design(const Request& r, Slot& s) {
    std::vector<float> grid(kBins), taps(kMaxTaps + 256, 0.f);
    // 2048 points from 0 to 1 inclusive, one for each correction bin.
    for (int k = 0; k < kBins; ++k) grid[size_t(k)] = float(k) / 2047.f;
    FIR2Imp().CreatFIR(kBins, grid.data(), r.correction.data(), kBins, taps.data());
    // Minimum phase moves the energy to the front, which matters because at 44100 Hz only the
    // first 1024 of the 2048 taps are kept.
    FIRDataCheck::checkAndConvert(taps.data(), kBins);
    int count = 1024;
    const float rate = r.rate;
    if (rate != 44100.f) {
        const float q = rate / 44100.f;
        // The taps are designed for 44100 Hz and must be stretched to last equally long at another
        // rate. At 48000 Hz, 1024 taps become 1115 and the first 1024 are used; at 96000 Hz they
        // become 2229 and 2048 are used.
        const int m = int(std::lround(1024.0 * double(q)));
        count = (rate == 88200.f || rate == 96000.f) ? 2048 : 1024;
        std::vector<float> stretched(size_t(std::max(m, 1)), 0.f);
        Resample rs;
        rs.setParameter(0, 0.f);
        rs.setParameter(1, q);
        rs.process_fixed_outsize(taps.data(), stretched.data(), 1024, std::max(m, 1));
        std::fill(taps.begin(), taps.end(), 0.f);
        // Stretching the impulse response by q scales its gain by q; undo that.
        const float g = 44100.f / rate;
        // At low rates m is below count, and the remaining taps keep the zeros filled in above.
        for (int i = 0; i < std::min(count, m); ++i) taps[size_t(i)] = stretched[size_t(i)] * g;
    }
    std::copy(taps.begin(), taps.begin() + count, s.taps.begin());
    // A slot is reused, so taps left from a longer design must be erased.
    std::fill(s.taps.begin() + count, s.taps.end(), 0.f);
    s.count = count;
    // The convolvers are prepared here so that takeTaps can swap them in after a length change
    // without setting a length on the audio thread.
    for (auto& f : s.fir) {
        f.SetFIRLength(count);
        f.SetFIRCoef(s.taps.data());
    }
    s.enhance = r.enhance;
    s.enhanceLevel = std::pow(10.f, r.enhanceLevelDb / 20.f);
    s.targetGain = r.targetGain;
}

// True means that nothing is queued or being designed. The finished slot may still be pending, as
// it becomes active in the next kernel call.
bool GuitarModelingBlock::waitForBuild(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> g(m_reqMutex);
    return m_cv.wait_until(g, until, [this] { return !m_reqDirty && !m_building; });
}

int GuitarModelingBlock::firLength() const {
    const int a = activeOf(m_slotState.load(std::memory_order_acquire));
    return a < 0 ? 0 : m_slots[a].count;
}

// Null until the first build has been picked up. The pointer leads into the active slot; after
// another slot becomes active, the build thread may overwrite these taps.
const float* GuitarModelingBlock::firTaps() const {
    const int a = activeOf(m_slotState.load(std::memory_order_acquire));
    return a < 0 ? nullptr : m_slots[a].taps.data();
}

void GuitarModelingBlock::applySlot(const Slot& s) {
    const RateSet rs(m_fSampleRate);
    // The triples are not in filter order: 0 to 2 feed the upper peak, 3 to 5 the high shelf, then
    // come the two lower peaks and last the low shelf.
    const float* e = s.enhance.data();
    for (auto& eq : m_eq) {
        eq[5].setLS(e[12], e[13], e[14]);
        eq[6].setPK(e[9], e[10], e[11]);
        eq[7].setPK(e[6], e[7], e[8]);
        eq[8].setPK(e[0], e[1], e[2]);
        eq[9].setHS(e[3], e[4], e[5]);
    }
    m_enhanceLevel = s.enhanceLevel;
    m_targetGain = s.targetGain;
}

void GuitarModelingBlock::takeTaps(Slot& s) {
    for (int c = 0; c < 2; ++c) {
        // Same length: new taps over the running history, so the change makes no click. A new
        // length (a rate change) takes the engine the build prepared; the old one waits in the
        // slot, which the build thread reuses only once it no longer plays.
        if (m_play[c].getLength() == s.count) m_play[c].SetFIRCoef(s.taps.data());
        else std::swap(m_play[c], s.fir[c]);
    }
}

// ---- lifecycle ---------------------------------------------------------------------------

void GuitarModelingBlock::onSampleRateChanged() {
    // Analyser and detector start over, since samples gathered at the old rate do not fit the new
    // one.
    m_analyser.setSampleRate(m_fSampleRate);
    m_analyser.reset();
    m_detector.setSampleRate(m_fSampleRate);
    m_detector.reset();
    m_noNoteSamples = 0.0;
    // The stored knobs are re-applied after this (target and pickup first, each queueing a
    // build; the build thread takes only the latest request, which brings the enhance set back).
    setEnhanceFlat();
    if (m_status == 3 || m_status == 4) UpdateFilterCoef();
    for (auto& b : m_bass) b.setSampleRate(m_fSampleRate);
    for (auto& a : m_acoustic) a.setSampleRate(m_fSampleRate);
}

void GuitarModelingBlock::reset() {
    m_noNoteSamples = 0.0;
    m_analyser.reset();
    m_detector.reset();
    // Re-applies the stored learn command. In play the filter inputs are those of the last
    // build, so the taps already playing are kept: nothing is designed on the audio thread.
    const float stored = param(0);
    if (fifth(stored) == 4) m_status = 4;
    else learnCommand(stored);
    m_levelClass = 0;
    // Mix and level glide up from zero, so play fades in after a reset instead of starting at full
    // level.
    m_mixCur = 0.f;
    m_levelCur = 0.f;
    m_step = 0;
    if (m_status == 0) {
        std::fill(m_marks, m_marks + kMaxSteps, 0);
        for (auto& s : m_stepSpectra) std::fill(s.begin(), s.end(), 0.f);
        for (auto& w : m_work) std::fill(w.begin(), w.end(), 0.f);
    }
    // Old filter history would otherwise sound as a tail of the earlier signal.
    for (auto& f : m_play) f.clearHistory();
    for (auto& ch : m_eq)
        for (auto& eq : ch) eq.clearState();
    publishRealtime();
}

// ---- audio -------------------------------------------------------------------------------

void GuitarModelingBlock::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // The chunk limit matches m_dry and m_wet, which hold kChunk samples for each of two
        // channels.
        forEachChunk(p, 2, kChunk, [this](float** in, float** out, int n, int ch) { kernel(in, out, n, ch); });
    });
}

void GuitarModelingBlock::kernel(float** in, float** out, int n, int ch) {
    if (n <= 0 || ch <= 0) return;
    // New taps arrive at a block edge.
    int st = m_slotState.load(std::memory_order_acquire);
    // The loop repeats after a failed exchange and ends if the build thread has meanwhile taken
    // the slot back. Once the slot is marked active, the build thread writes to the other one, so
    // its contents can be read here.
    while (pendingOf(st) >= 0) {
        const int p = pendingOf(st);
        if (m_slotState.compare_exchange_weak(st, slotState(p, -1), std::memory_order_acq_rel)) {
            applySlot(m_slots[p]);
            takeTaps(m_slots[p]);
            break;
        }
    }
    // The input is copied first because in and out may share memory. The output starts as the dry
    // signal, so states other than play pass the guitar through.
    for (int c = 0; c < ch; ++c) {
        std::memcpy(m_dry[c].data(), in[c], sizeof(float) * size_t(n));
        if (out[c] != in[c]) std::memcpy(out[c], m_dry[c].data(), sizeof(float) * size_t(n));
    }
    switch (m_status) {
    case 4: {
        for (int c = 0; c < ch; ++c) playPath(c, n);
        for (int j = 0; j < n; ++j) {
            // Each sample covers a thousandth of the remaining distance, about 63 percent after
            // 1000 samples. The glide advances once for both channels, which keeps their gains
            // equal.
            m_mixCur += (m_mixTarget - m_mixCur) * 0.001f;
            m_levelCur += (m_levelTarget - m_levelCur) * 0.001f;
            for (int c = 0; c < ch; ++c)
                out[c][j] = ((1.f - m_mixCur) * m_dry[c][size_t(j)] + m_mixCur * m_wet[c][size_t(j)] * m_targetGain) * m_levelCur;
        }
        break;
    }
    // Analysis and input check listen to the first channel alone.
    case kAnalysisOngoing: analysisStep(m_dry[0].data(), n); break;
    case 1:
        if (m_hasInputCheck) inputCheck(m_dry[0].data(), n);
        break;
    default: break;
    }
    publishRealtime();
}

// Runs one channel through the FIR, the acoustic or bass model if the target has one, the five
// user and five enhance filters, and the enhance level. All steps after the FIR work in place on
// m_wet.
void GuitarModelingBlock::playPath(int c, int n) {
    float* wet = m_wet[c].data();
    m_play[c].Process(m_dry[c].data(), wet, n); // silence until the first taps arrive
    if (m_kind == 1) m_acoustic[c].process(wet, wet, n);
    else if (m_kind == 2) m_bass[c].process(wet, wet, n);
    for (auto& eq : m_eq[c]) eq.vDSP_process(wet, wet, n);
    for (int j = 0; j < n; ++j) wet[j] *= m_enhanceLevel;
}

void GuitarModelingBlock::analysisStep(const float* x, int n) {
    m_analyser.analyze(x, n);
    m_detector.analyze(x, n);
    const int s = m_detector.getInputStatus();
    const int m = m_detector.getInputNoteCnt();
    if (m > 0) m_noNoteSamples = 0.0;
    else m_noNoteSamples += n;
    // After more than 30 seconds without a note the event is raised in each block until a note
    // arrives or the counter is reset.
    if (m_noNoteSamples / double(m_fSampleRate) > 30.0) m_noNoteEvent = 1;
    if (s == 3) {
        // Never past the last step.
        const int step = std::clamp(m_step, 0, m_steps - 1);
        m_analyser.getMaxFreqResponse(m_stepSpectra[size_t(step)].data(), kBins);
        m_analyser.reset();
        m_detector.reset();
        m_step = step;
        // The estimate runs before the last step gets its mark, and EstimateUserResponse counts on
        // that.
        if (m_step == m_steps - 1) {
            EstimateUserResponse();
            if (m_status != 3) {
                // The last step could not estimate (marks missing): stop in standby, marks
                // cleared, instead of running on past it.
                m_status = 3;
                m_step = 0;
                std::fill(m_marks, m_marks + kMaxSteps, 0);
                m_noNoteSamples = 0.0;
                return;
            }
        }
        m_marks[m_step] = 1;
        m_step = std::min(m_step + 1, m_steps - 1);
        m_noNoteSamples = 0.0;
    } else if (s == 4) {
        m_failReason = m_detector.getInputDetectionFailedReason();
        m_detector.reset();
        m_detector.setLevelCheckMode(0);
        m_analyser.reset();
        m_noNoteSamples = 0.0;
    }
}

void GuitarModelingBlock::inputCheck(const float* x, int n) {
    m_detector.analyze(x, n);
    m_levelClass = m_detector.getPreviewStatus();
    if (m_detector.getInputStatus() == 4) {
        // A failed detection is restarted at once, so the level preview goes on.
        m_detector.reset();
        m_detector.setLevelCheckMode(1);
    }
    m_failReason = m_noNoteEvent = 0;
    m_noNoteSamples = 0.0;
    const float d = float(n) / m_fSampleRate;
    // The window is counted in blocks: 480 samples at 48000 Hz last 0.01 s, so 400 entries make
    // four seconds.
    const int L = std::clamp(int(std::lround(kWindowSeconds / d)), 1, int(m_ring.size()));
    // A new block size changes the window length. Newly included entries start at 0, and the
    // counts are taken again because the set of entries they describe has changed.
    if (L != m_ringLen) {
        if (L > m_ringLen) std::fill(m_ring.begin() + m_ringLen, m_ring.begin() + L, 0);
        m_ringLen = L;
        if (m_ringPos >= L) m_ringPos = 0;
        m_count2 = int(std::count(m_ring.begin(), m_ring.begin() + L, 2));
        m_count3 = int(std::count(m_ring.begin(), m_ring.begin() + L, 3));
    }
    const signed char old = m_ring[size_t(m_ringPos)];
    // The leaving entry is subtracted and the new one added, so the cost of a block does not grow
    // with the window.
    m_count2 -= old == 2;
    m_count3 -= old == 3;
    const signed char now = static_cast<signed char>(m_levelClass);
    m_ring[size_t(m_ringPos)] = now;
    m_count2 += now == 2;
    m_count3 += now == 3;
    if (++m_ringPos >= L) m_ringPos = 0;
    const float t2 = d * float(m_count2), t3 = d * float(m_count3);
    // One block of class 3 within the window restarts the timing. Otherwise class 2 must fill at
    // least two of the last four seconds, and that must hold for four more; from an empty ring the
    // earliest pass comes after about six seconds.
    if (t3 > 0.f) {
        m_goodTime = 0.f;
    } else if (t2 >= 0.5f * kWindowSeconds) {
        m_goodTime += d;
        if (m_goodTime >= kWindowSeconds) m_inputPassed = 1;
    } else {
        m_goodTime = 0.f;
    }
}

void GuitarModelingBlock::PeakValleyEnv(const float* src, float* dst, int n) {
    if (n <= 0) return;
    if (n < 3) {
        std::copy(src, src + n, dst);
        return;
    }
    // Upper and lower envelopes through strict extrema, averaged; dst may not alias src.
    for (int pass = 0; pass < 2; ++pass) {
        int prev = 0;
        // Both ends are anchors, so the envelope covers the full range. In the upper pass 0, 2, 0,
        // 2, 0 becomes 0, 2, 2, 2, 0. Equal neighbours are no extremum and are bridged.
        auto isAnchor = [&](int k) {
            if (k == 0 || k == n - 1) return true;
            return pass == 0 ? (src[k] > src[k - 1] && src[k] > src[k + 1]) : (src[k] < src[k - 1] && src[k] < src[k + 1]);
        };
        for (int k = 1; k < n; ++k) {
            if (!isAnchor(k)) continue;
            const float a = src[prev], b = src[k];
            for (int j = prev; j <= k; ++j) {
                const float v = a + (b - a) * float(j - prev) / float(k - prev);
                dst[j] = pass == 0 ? v : 0.5f * (dst[j] + v);
            }
            prev = k;
        }
    }
}

void GuitarModelingBlock::EstimateUserResponse() {
    int marked = 0;
    for (int s = 0; s < m_steps; ++s) marked += m_marks[s];
    // The caller sets the mark after this call, so a run of five steps shows four marks here. With
    // any other count nothing is estimated and the caller ends the run.
    if (marked != m_steps - 1) return;
    m_status = 3;
    auto& S = m_work[0];
    std::fill(S.begin(), S.end(), 0.f);
    // Each bin keeps its strongest level over all steps, so a note played in one step is enough to
    // fill it.
    for (const auto& sp : m_stepSpectra)
        for (int k = 0; k < kBins; ++k) S[size_t(k)] = std::max(S[size_t(k)], sp[size_t(k)]);
    m_step = 0;
    auto& E1 = m_work[1];
    auto& E2 = m_work[2];
    auto& E3 = m_work[3];
    // Each round smooths the result of the one before, so E1 follows the spectrum most closely and
    // E3 least.
    PeakValleyEnv(S.data(), E1.data(), kBins);
    PeakValleyEnv(E1.data(), E2.data(), kBins);
    PeakValleyEnv(E2.data(), E3.data(), kBins);
    float* R = S.data(); // the combined spectrum is no longer needed
    std::fill(S.begin(), S.end(), 0.f);
    // Smoothing grows with frequency: E1 below bin 16, E2 up to bin 63 and E3 from bin 64.
    for (int k = kBandEdges[1]; k < kBandEdges[2]; ++k) R[k] = E2[size_t(k)];
    for (int k = kBandEdges[2]; k < kBandEdges[6]; ++k) R[k] = E3[size_t(k)];
    // Scales the lowest part to meet its neighbour: E1[15] = 0.5 and E2[16] = 0.6 give 1.2, so bin
    // 15 becomes 0.6 as well.
    const float j1 = E1[15] > 0.f ? E2[16] / E1[15] : 1.f;
    for (int k = 0; k < 16; ++k) R[k] = E1[size_t(k)] * j1;
    // The second seam scales all bins below 64 together, which keeps the first seam closed.
    const float j2 = E2[63] > 0.f ? E3[64] / E2[63] : 1.f;
    for (int k = 0; k < 64; ++k) R[k] *= j2;
    // A zero here makes UpdateFilterCoef use a correction of 1 for the last bin.
    R[kBins - 1] = 0.f;
    std::copy(R, R + kBins, m_learned[m_pickup].begin());
    m_learnedMark[m_pickup] = true;
}

// ---- data --------------------------------------------------------------------------------

void GuitarModelingBlock::publishRealtime() {
    m_rt[0].store(float(m_step), std::memory_order_relaxed);
    m_rt[1].store(m_status == kAnalysisOngoing ? float(m_detector.getInputNoteCnt()) : 0.f, std::memory_order_relaxed);
    m_rt[2].store(float(m_levelClass), std::memory_order_relaxed);
    // A failure is an event, not a state: it is stored only when present, so later blocks cannot
    // erase it before it is read. The no-note flag below works the same way.
    if (m_failReason) {
        m_rtFail.store(m_failReason, std::memory_order_relaxed);
        m_failReason = 0;
    }
    if (m_noNoteEvent) {
        m_rtNoNote.store(1, std::memory_order_relaxed);
        m_noNoteEvent = 0;
    }
    m_rt[5].store(m_learnedMark[m_pickup] ? 1.f : 0.f, std::memory_order_relaxed);
    m_rt[6].store(float(m_inputPassed), std::memory_order_relaxed);
}

int GuitarModelingBlock::realtimeDataSize(int id) { return (id >= 0 && id <= 6) ? 4 : 0; }

bool GuitarModelingBlock::getRealtimeData(int id, void* dst, int size) {
    if (!dst || id < 0 || id > 6 || (size > 0 && size < 4)) return false;
    float v;
    // Reading takes the event away; a second read gives 0 until a new one occurs. The other values
    // can be read repeatedly.
    if (id == 3) v = float(m_rtFail.exchange(0, std::memory_order_relaxed));
    else if (id == 4) v = float(m_rtNoNote.exchange(0, std::memory_order_relaxed));
    else v = m_rt[id].load(std::memory_order_relaxed);
    std::memcpy(dst, &v, sizeof(v));
    return true;
}

int GuitarModelingBlock::getBinaryDataSize(int id) { return (id >= 0 && id < kChannels) ? kBytes : 0; }

bool GuitarModelingBlock::getBinaryData(int id, void* dst, int size) {
    if (!dst || id < 0 || id >= kChannels || (size > 0 && size < kBytes)) return false;
    // Ids 0 to 2 are the learned curves of the pickups and are refused until learned; higher ids
    // give built-in default responses.
    if (id <= 2) {
        if (!m_learnedMark[id]) return false;
        std::memcpy(dst, m_learned[id].data(), kBytes);
        return true;
    }
    std::memcpy(dst, GuitarData::defaultResponse(id), kBytes);
    return true;
}

bool GuitarModelingBlock::setBinaryData(int id, void* src, int size) {
    if (id < 0 || id > 2 || !src || size != kBytes) return false;
    // Checked in a local copy, so a refused profile leaves the learned curve untouched.
    float tmp[kBins];
    std::memcpy(tmp, src, sizeof(tmp));
    // A NaN or a negative magnitude in a profile would silence or blow up the chain.
    for (float v : tmp)
        if (!std::isfinite(v) || v < 0.f) return false;
    std::copy(tmp, tmp + kBins, m_learned[id].begin());
    // The loaded profile becomes the only one that counts as learned. It shapes the build below if
    // id is the current pickup; otherwise it waits until that pickup is chosen.
    for (int p = 0; p < 3; ++p) m_learnedMark[p] = p == id;
    UpdateFilterCoef();
    publishRealtime();
    return true;
}

OV_REGISTER_FX(fxGuitarModeling);
OV_REGISTER_FX(fxGuitarModelingSimple);
