/*
 * Captures a source and a target spectrum, derives a filter from the two and plays it with mix,
 * trims and output gain. Knob 0 carries commands that move m_state, and kernel picks its path from
 * that state. Deriving and rate conversion run as queued jobs on a build thread, which hands
 * finished taps to the audio side through two slots and one atomic word. m_ctl guards the learned
 * data and m_jobMutex the queue; the two are never held together, and neither is taken by kernel.
 */
#include "dsp/effects/modelling/ToneMatching.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/ProcessInChunks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
DSPLib::ParamSpec row(const wchar_t* name, float def, int order, float lo = 0.f, float hi = 1.f, bool command = false) {
    DSPLib::ParamSpec s = DSPLib::knob(name, def, order);
    s.lo = lo;
    s.hi = hi;
    s.command = command;
    return s;
}

// Knob 9 is the rate of the stored taps in Hz (0 or less: not given); the constructor writes
// 9, 3, 4, 5, 6, 7, 8 in that order.
const DSPLib::ParamSpec kTable[ToneMatching::kKnobs] = {
    row(L"0", 0.f, 7, 0.f, 1.f, true), row(L"1", 0.f, 8), row(L"2", 0.f, 9),
    row(L"3", 0.5f, 1), row(L"4", 1.f, 2), row(L"5", 0.5f, 3),
    row(L"6", 0.5f, 4), row(L"7", 0.5f, 5), row(L"8", 0.5f, 6),
    row(L"9", -1.f, 0, -1.f, 384000.f)};

// Maps 0..1 to -15..+15 dB: 0.5 gives a factor of 1, and 1 gives about 5.62.
float dbGain(float v) { return std::pow(10.f, (30.f * v - 15.f) / 20.f); }

// Low shelf, peak and high shelf, in the order of m_trimDb and of knobs 6 to 8.
constexpr float kTrimFreq[3] = {150.f, 2000.f, 5000.f};
} // namespace

ToneMatching::ToneMatching() : ParamFx(kTable), m_active(kTaps, 0.f), m_stored(kTaps, 0.f), m_mono(kChunk), m_dry(2 * kChunk) {
    // A single 1 followed by zeros is the identity filter, so the taps change nothing until others
    // replace them.
    m_active[0] = m_stored[0] = 1.f;
    m_playTaps[0] = 1.f;
    for (auto& t : m_trimDb) t.store(0.f, std::memory_order_relaxed);
    for (auto& f : m_fir) {
        f.SetFIRLength(kTaps);
        f.SetFIRCoef(m_playTaps.data());
    }
    m_rate = m_fSampleRate;
    m_analyser.SetSampleRate(m_fSampleRate);
    // Started after the taps, filters and rate are set, since jobs read some of them.
    m_thread = std::thread([this] { buildLoop(); });
    applyDefaults();
    m_constructing = false;
    // Designs the trims here, so that the first audio block need not do it.
    updateTrims();
}

ToneMatching::~ToneMatching() {
    {
        std::lock_guard<std::mutex> g(m_jobMutex);
        // Set under the lock, so the worker cannot check its condition and then miss the wake-up.
        // Jobs still queued are dropped; join waits for the running one before members go away.
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool ToneMatching::sourceLearned() const {
    std::lock_guard<std::mutex> g(m_ctl);
    return m_sourceLearned;
}

bool ToneMatching::targetLearned() const {
    std::lock_guard<std::mutex> g(m_ctl);
    return m_targetLearned;
}

float ToneMatching::compensation() const {
    std::lock_guard<std::mutex> g(m_ctl);
    return m_comp;
}

// ---- knobs -------------------------------------------------------------------------------

void ToneMatching::onParameter(int index, float value) {
    switch (index) {
    // The knob holds the command divided by 1000, so 0.3 becomes 300.
    case 0:
        // The constructor's pass over the table is not a command: a new effect learns the source.
        if (!m_constructing) command(int(value * 1000.f));
        break;
    case 3: m_learnGain.store(dbGain(value), std::memory_order_relaxed); break;
    case 4: m_mix.store(value, std::memory_order_relaxed); break;
    case 5: m_outGain.store(dbGain(value), std::memory_order_relaxed); break;
    case 6:
    case 7:
    case 8:
        m_trimDb[index - 6].store(30.f * value - 15.f, std::memory_order_relaxed);
        // Raised after the value is stored, with release order, so updateTrims sees the new
        // decibels once it sees the new count.
        m_trimGen.fetch_add(1, std::memory_order_release);
        break;
    case 9:
        {
            std::lock_guard<std::mutex> g(m_ctl);
            m_storedRate = value;
        }
        post(Job::Prepare);
        break;
    default: break; // switches 1 and 2 are stored only
    }
}

// States as kernel treats them: 0 analyses the source, 1 analyses the target with the learning
// gain, 2 applies that gain only, 3 waits for the derived filter, 4 plays it, 5 passes the input
// through. 101 and 201 act only in the state their capture belongs to, and repeating 100 or 200
// does not restart a capture. Unknown codes change nothing but m_lastCommand.
void ToneMatching::command(int c) {
    m_lastCommand.store(c, std::memory_order_relaxed);
    const int st = m_state.load(std::memory_order_relaxed);
    std::unique_lock<std::mutex> g(m_ctl);
    switch (c) {
    case 0: m_state.store(5, std::memory_order_relaxed); break;
    case 100:
        if (st != 0) {
            m_state.store(0, std::memory_order_relaxed);
            m_analyser.SetMode(1);
            // Set when the capture begins, not when it ends; 300 requires this flag and its target
            // counterpart.
            m_sourceLearned = true;
        }
        break;
    case 101:
        if (st == 0) m_analyser.SetMode(2);
        break;
    case 200:
        if (st != 1) {
            m_state.store(1, std::memory_order_relaxed);
            m_analyser.SetMode(3);
            m_targetLearned = true;
        }
        break;
    case 201:
        if (st == 1) m_analyser.SetMode(4);
        break;
    case 202: m_state.store(2, std::memory_order_relaxed); break;
    case 300:
        if (st != 3 && m_sourceLearned && m_targetLearned) {
            // Cleared before the job is queued, so a 400 sent right after 300 plays the input
            // unfiltered until the new taps exist.
            m_ready.store(false, std::memory_order_release);
            m_state.store(3, std::memory_order_relaxed);
            // Released first, so that post does not take m_jobMutex while m_ctl is held.
            g.unlock();
            post(Job::Derive);
        }
        break;
    case 400:
        m_state.store(4, std::memory_order_relaxed);
        g.unlock();
        post(Job::Publish);
        break;
    default: break;
    }
}

// ---- build thread ------------------------------------------------------------------------

void ToneMatching::post(Job j) {
    {
        std::lock_guard<std::mutex> g(m_jobMutex);
        // Jobs run in the order posted, so a Publish behind a Derive sends out the newly derived
        // taps.
        m_jobs.push_back(j);
    }
    m_cv.notify_one();
}

// True once the queue is empty and no job is running, false if the time runs out first.
bool ToneMatching::waitForBuild(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> g(m_jobMutex);
    return m_cv.wait_until(g, until, [this] { return m_jobs.empty() && !m_busy; });
}

void ToneMatching::buildLoop() {
    for (;;) {
        Job j;
        {
            std::unique_lock<std::mutex> g(m_jobMutex);
            m_cv.wait(g, [this] { return m_stop || !m_jobs.empty(); });
            // Checked before the queue, so shutdown does not wait for remaining jobs.
            if (m_stop) return;
            j = m_jobs.front();
            m_jobs.pop_front();
            // Set under the same lock as the pop; otherwise waitForBuild could find the queue
            // empty while this job has yet to run.
            m_busy = true;
        }
        switch (j) {
        case Job::Derive: runDerive(); break;
        case Job::Prepare: runPrepare(); break;
        case Job::Publish: {
            std::vector<float> taps;
            float comp;
            {
                std::lock_guard<std::mutex> g(m_ctl);
                taps = m_active;
                comp = m_comp;
            }
            publish(taps, comp);
            break;
        }
        }
        {
            std::lock_guard<std::mutex> g(m_jobMutex);
            m_busy = false;
        }
        // Wakes callers of waitForBuild, which share this condition variable with the worker.
        m_cv.notify_all();
    }
}

// Copies its inputs under the lock, computes without it so that commands and readers are not held
// up, and locks again to store the result.
void ToneMatching::runDerive() {
    std::vector<float> src, tgt, diff(kBins), coefs(kBins);
    float rate, wsum;
    {
        std::lock_guard<std::mutex> g(m_ctl);
        src = m_analyser.source();
        tgt = m_analyser.target();
        rate = m_rate;
        wsum = m_analyser.windowSum();
    }
    FreqResponseDiff::derive(src.data(), tgt.data(), rate, wsum, diff.data(), coefs.data());
    std::lock_guard<std::mutex> g(m_ctl);
    m_analyser.setResult(diff.data(), coefs.data());
    // The playing taps stay until the next 400; the compensation keeps its value.
    m_active = coefs;
    m_stored = coefs;
    // The rate the spectra were copied with, not the current one. If the rate changed meanwhile,
    // the Prepare queued by that change sees the difference and converts.
    m_storedRate = rate;
    m_ready.store(true, std::memory_order_release);
}

// Fits the stored taps to the current rate and publishes them. With equal rates they are used as
// they are; with a stored rate of 0 or less, m_active is published unchanged.
void ToneMatching::runPrepare() {
    std::vector<float> stored;
    float storedRate, rate;
    {
        std::lock_guard<std::mutex> g(m_ctl);
        m_comp = 1.f;
        if (!m_ready.load(std::memory_order_acquire)) return;
        if (m_storedRate > 0.f && m_storedRate != m_rate) {
            stored = m_stored;
            storedRate = m_storedRate;
            rate = m_rate;
        } else {
            if (m_storedRate > 0.f) m_active = m_stored;
            publish(m_active, 1.f);
            return;
        }
    }
    // From 44100 to 48000 Hz r is about 1.088, so 1000 taps would become some 1088; the scratch
    // buffer leaves a quarter more room.
    const float r = rate / storedRate;
    std::vector<float> scratch(size_t(int(float(kTaps) * r * 1.25f)) + 2, 0.f);
    Resample rs; // fresh each time: no fractional position carried from the last conversion
    rs.setParameter(0, 0.f);
    rs.setParameter(1, r);
    int count = 0;
    rs.process(stored.data(), scratch.data(), kTaps, count);
    count = std::clamp(count, 0, int(scratch.size()));
    float e0 = 0.f, e1 = 0.f;
    for (float v : stored) e0 += v * v;
    for (int j = 0; j < count; ++j) e1 += scratch[size_t(j)] * scratch[size_t(j)];
    // Going from 44.1 to 88.2 kHz gives about twice as many taps of similar size, so e1 is near 2
    // * e0 and the factor near 0.5, which offsets the doubled sum in the convolution. Silent or
    // non-finite results use 1.
    const float comp = (e1 > 0.f && std::isfinite(e0 / e1)) ? e0 / e1 : 1.f;
    std::vector<float> active(kTaps, 0.f);
    // A longer result is cut at kTaps and a shorter one keeps zeros at its end.
    std::copy(scratch.begin(), scratch.begin() + std::min(count, kTaps), active.begin());
    // Data or a rate set while the lock was free has its own Prepare queued behind this one, which
    // then replaces this result.
    std::lock_guard<std::mutex> g(m_ctl);
    m_comp = comp;
    m_active = active;
    publish(m_active, comp);
}

// Runs on the build thread alone, so the slots have a single writer. With slot 0 active and
// nothing pending it fills slot 1. The first exchange withdraws any pending mark so the audio
// thread cannot claim the slot while it is written; the last one offers it. taps must hold at
// least kTaps values.
void ToneMatching::publish(const std::vector<float>& taps, float comp) {
    // Take back a slot the audio thread has not picked up yet, else use the one not playing.
    int st = m_slotState.load(std::memory_order_acquire);
    int slot;
    for (;;) {
        const int a = activeOf(st), p = pendingOf(st);
        slot = p >= 0 ? p : (a == 0 ? 1 : 0);
        if (m_slotState.compare_exchange_weak(st, slotState(a, -1), std::memory_order_acq_rel)) break;
    }
    std::copy(taps.begin(), taps.begin() + kTaps, m_slots[slot].taps.begin());
    m_slots[slot].comp = comp;
    st = m_slotState.load(std::memory_order_acquire);
    while (!m_slotState.compare_exchange_weak(st, slotState(activeOf(st), slot), std::memory_order_acq_rel)) {
    }
}

// ---- data --------------------------------------------------------------------------------

bool ToneMatching::setBinaryData(int id, void* src, int size) {
    // Id 0 takes filter taps, 1 and 2 the source and target spectra in dB; the size must match
    // exactly.
    if (id < 0 || id > 2 || !src || size != kBytes) return false;
    // A private copy: the caller's array is never written.
    std::vector<float> v(kTaps);
    std::memcpy(v.data(), src, kBytes);
    for (float& x : v) {
        if (!std::isfinite(x)) return false;
        if (id != 0) {
            // Decibels to a linear factor: -20 becomes 0.1. A value too large for float turns
            // infinite and is refused, and as the checks finish before the lock, a refusal leaves
            // the members untouched.
            x = float(std::pow(10.0, double(x / 20.f)));
            if (!std::isfinite(x)) return false;
        }
    }
    {
        std::lock_guard<std::mutex> g(m_ctl);
        if (id == 0) {
            m_stored = v;
            m_active = v;
            m_ready.store(true, std::memory_order_release);
        } else if (id == 1) {
            m_analyser.SetSourceMag(v.data());
            m_sourceLearned = true;
        } else {
            m_analyser.SetTargetMag(v.data());
            m_targetLearned = true;
        }
    }
    // The taps come without a rate; Prepare takes the one last given by knob 9 or left by a
    // derive.
    if (id == 0) post(Job::Prepare);
    return true;
}

bool ToneMatching::getBinaryData(int id, void* dst, int size) {
    // A destination declared smaller than the data is refused rather than overrun.
    if (id != 0 || !dst || (size > 0 && size < kBytes)) return false;
    std::lock_guard<std::mutex> g(m_ctl);
    if (!m_ready.load(std::memory_order_acquire)) return false;
    // Hands out the taps at their stored rate, not the converted ones, so they belong with
    // m_storedRate when loaded again.
    std::memcpy(dst, m_stored.data(), kBytes);
    return true;
}

bool ToneMatching::getRealtimeData(int id, void* dst, int size) {
    if (!dst || id < 0 || id > 2 || (size > 0 && size < kBytes)) return false;
    float v[kBins];
    {
        std::lock_guard<std::mutex> g(m_ctl);
        if (id == 0) m_analyser.GetSourceMag(v);
        else if (id == 1) m_analyser.GetTargetMag(v);
        else m_analyser.GetDiffMag(v); // a ratio, divided like the spectra: 1 reads about -66.9 dB
    }
    // Converted on a local copy after the lock is released; a bin of 0 reads as minus infinity.
    for (float& x : v) x = 20.f * std::log10(x);
    std::memcpy(dst, v, kBytes);
    return true;
}

// ---- lifecycle ---------------------------------------------------------------------------

void ToneMatching::onSampleRateChanged() {
    {
        std::lock_guard<std::mutex> g(m_ctl);
        // A copy under m_ctl, so that jobs on the build thread read a consistent rate.
        m_rate = m_fSampleRate;
        m_analyser.SetSampleRate(m_fSampleRate);
    }
    // Knob 9 follows (stored values are applied again) and prepares the stored filter.
    post(Job::Prepare);
    // Trim coefficients depend on the rate, so the next block designs them again.
    m_trimGen.fetch_add(1, std::memory_order_release);
}

void ToneMatching::reset() {
    // A power cycle starts the filters from silence; what was learned and loaded stays.
    for (auto& f : m_fir) f.clearHistory();
    for (auto& t : m_trim)
        for (auto& b : t) b.clearState();
}

// ---- audio -------------------------------------------------------------------------------

void ToneMatching::process(const ProcessParam& p) {
    // Blocks are cut to kChunk because m_mono holds that many samples and m_dry that many for each
    // of two channels.
    processWithFade(p, [&] {
        forEachChunk(p, 2, kChunk, [this](float** in, float** out, int n, int ch) { kernel(in, out, n, ch); });
    });
}

void ToneMatching::takePending() {
    int st = m_slotState.load(std::memory_order_acquire);
    while (pendingOf(st) >= 0) {
        const int p = pendingOf(st);
        // Fails if publish withdrew the slot in between; st is then reloaded and the loop looks
        // again. On success the slot counts as active, so publish writes to the other one during
        // the copy.
        if (m_slotState.compare_exchange_weak(st, slotState(p, -1), std::memory_order_acq_rel)) {
            const Slot& s = m_slots[p];
            m_playTaps = s.taps;
            m_playComp = s.comp;
            // Same length: the engines keep their history, so the change makes no click.
            for (auto& f : m_fir) f.SetFIRCoef(m_playTaps.data());
            return;
        }
    }
}

void ToneMatching::updateTrims() {
    const int gen = m_trimGen.load(std::memory_order_acquire);
    if (gen == m_trimSeen) return;
    // Noted before the values are read, so a knob moved during the design raises the count again
    // and is picked up next block.
    m_trimSeen = gen;
    const DSPLib::RateScope rs(m_fSampleRate);
    for (auto& t : m_trim) {
        t[0].setLS(m_trimDb[0].load(std::memory_order_relaxed), kTrimFreq[0], 0.7f);
        t[1].setPK(m_trimDb[1].load(std::memory_order_relaxed), kTrimFreq[1], 0.7f);
        t[2].setHS(m_trimDb[2].load(std::memory_order_relaxed), kTrimFreq[2], 0.7f);
    }
}

void ToneMatching::kernel(float** in, float** out, int n, int ch) {
    if (n <= 0 || ch <= 0) return;
    takePending();
    updateTrims();
    // Read once, so a command arriving midway does not change the path within this chunk.
    const int st = m_state.load(std::memory_order_relaxed);
    if (st <= 2) {
        // Analysis hears the input as it comes, before the learning gain.
        if (st <= 1) {
            // Mixed down before any output is written, since out may be the same buffer as in.
            if (ch == 2)
                for (int j = 0; j < n; ++j) m_mono[size_t(j)] = (in[0][j] + in[1][j]) * 0.5f;
            else
                std::memcpy(m_mono.data(), in[0], sizeof(float) * size_t(n));
        }
        for (int c = 0; c < ch; ++c)
            if (out[c] != in[c]) std::memmove(out[c], in[c], sizeof(float) * size_t(n));
        if (st >= 1) {
            const float g = m_learnGain.load(std::memory_order_relaxed);
            for (int c = 0; c < ch; ++c)
                for (int j = 0; j < n; ++j) out[c][j] *= g;
        }
        if (st <= 1) m_analyser.process(m_mono.data(), n);
        return;
    }
    // States 3 and 5 end here, and so does 4 while no finished filter exists.
    if (st != 4 || !m_ready.load(std::memory_order_acquire)) {
        for (int c = 0; c < ch; ++c)
            if (out[c] != in[c]) std::memmove(out[c], in[c], sizeof(float) * size_t(n));
        return;
    }
    const float mix = m_mix.load(std::memory_order_relaxed), gain = m_outGain.load(std::memory_order_relaxed);
    for (int c = 0; c < ch; ++c) {
        float* dry = m_dry.data() + c * kChunk;
        // Copied first, because the filter may overwrite the input and the mix below still needs
        // it.
        std::memcpy(dry, in[c], sizeof(float) * size_t(n));
        m_fir[c].Process(dry, out[c], n);
        if (m_playComp != 1.f)
            for (int j = 0; j < n; ++j) out[c][j] *= m_playComp;
        for (auto& t : m_trim[c]) t.vDSP_process(out[c], out[c], n);
        // The gain scales both parts: a mix of 0.25 gives a quarter filtered and three quarters
        // dry, and the output knob still works at mix 0.
        for (int j = 0; j < n; ++j) out[c][j] = (mix * out[c][j] + (1.f - mix) * dry[j]) * gain;
    }
}

OV_REGISTER_FX(ToneMatching);
