/*
 * Presents one effect as a single object for one or two channels, backed by one instance per
 * channel (mode 1) or one instance for all channels (mode 2). Control calls go to every instance
 * or read the first, under a RateScope that makes this holder's rate the thread's rate. An audio
 * call bounds the input, runs the instances, jointly if the effect offers that, and checks the
 * output. A block is split where a power switch falls, and a non-finite output resets the
 * instances and starts a fade-in. A process call must have the channel count last set by
 * setChannels().
 */
#include "dsp/framework/MultiChannelFx.h"

#include "dsp/framework/FxCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/SampleGuard.h"
#include "dsp/framework/SampleGuardWide.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <typeinfo>
#if OV_GUARD_WIDE
#include <immintrin.h>
#endif

namespace DSPLib {

namespace {
// Shared by all holders on all threads: the muted blocks since the last report, and the table id
// of the latest effect that caused one, null if it is outside the table.
std::atomic<uint32_t> g_guardTrips{0};
std::atomic<const char*> g_guardLastId{nullptr};
} // namespace

// A cheap poll; relaxed order is enough because takeGuardReport() does its own synchronising.
bool guardReportPending() { return g_guardTrips.load(std::memory_order_relaxed) != 0; }

GuardReport takeGuardReport() {
    GuardReport r;
    // Reads and zeroes the count in one step, so a trip that lands meanwhile goes into the next
    // report instead of being lost. The acquire pairs with guardOutput(), which stores the id
    // before it raises the count, so the id read below is at least as recent as the trips taken
    // here.
    r.trips = g_guardTrips.exchange(0, std::memory_order_acq_rel);
    if (r.trips == 0) return r;
    const char* id = g_guardLastId.load(std::memory_order_acquire);
    r.lastId = id ? id : "an effect outside the id table";
    return r;
}

// Builds the first instance, whose answer to capability() decides the mode. An id without a
// factory throws before anything is owned, so nothing leaks.
MultiChannelFx::MultiChannelFx(const std::string& fxId) : m_strFxId(fxId) { const RateScope scope(m_fRate);
    const ChannelScope slot(0);
    m_pBaseFxs[0] = CreateFx(fxId);
    if (!m_pBaseFxs[0]) throw std::invalid_argument("invalid fxid");
    bindInstance(0);
    // Keeps the table's pointer and not one into m_strFxId, because a guard report may read it
    // after this holder is gone.
    for (const auto& row : fxIdTable())
        if (fxId == row.id) m_pTableId = row.id;
    FxCapability cap;
    m_pBaseFxs[0]->capability(cap);
    // Only 2 selects the shared instance; all other values count as one instance per channel.
    m_iMode = cap.mode == 2 ? 2 : 1;
}

MultiChannelFx::~MultiChannelFx() { const RateScope scope(m_fRate);
    for (auto*& fx : m_pBaseFxs) {
        delete fx;
        fx = nullptr;
    }
}

// A bad channel asserts in debug builds and gives null otherwise, which the per-channel methods
// below turn into a neutral result.
IFxCommon* MultiChannelFx::at(int channel) const {
    assert(channel >= 0 && channel < m_iNumBaseFxs && "access out of bound channel");
    if (channel < 0 || channel >= m_iNumBaseFxs) return nullptr;
    return m_pBaseFxs[channel];
}

// Sets the channel count, clamped to 2; a count below 1 changes nothing. In mode 1 it creates or
// deletes instances to match, so it allocates and must not overlap a process call. In mode 2 the
// one instance stays.
void MultiChannelFx::setChannels(int channels) { const RateScope scope(m_fRate);
    assert(channels > 0 && "channel count should larger than 0");
    if (channels < 1) return;
    if (channels > 2) channels = 2;
    if (m_iMode == 1) {
        IFxCommon* first = m_pBaseFxs[0];
        for (int i = m_iNumBaseFxs; i < channels; ++i) {
            IFxCommon* fx;
            {
                // Gives the new instance its own channel number during construction, so its random
                // sources differ from those of channel 0.
                const ChannelScope slot(i);
                fx = CreateFx(m_strFxId);
            }
            // Copies the parameters by reading them back from the first instance. The value read
            // is also written to the first, so both instances work from the same number even where
            // a getter does not return exactly what was set.
            for (int p = 0; p < first->getNumParameters(); ++p) {
                const float v = first->getParameter(p);
                fx->setParameter(p, v);
                first->setParameter(p, v);
            }
            fx->setBpm(first->bpm());
            // An FxCommon starts bypassed, so without this the added channel would pass its input
            // through while the first one is processed.
            fx->powerOn(m_bPowerOn);
            m_pBaseFxs[i] = fx;
            bindInstance(i);
        }
        // m_pBases points to the same objects, so both entries are cleared together.
        for (int i = m_iNumBaseFxs - 1; i >= channels; --i) {
            delete m_pBaseFxs[i];
            m_pBaseFxs[i] = nullptr;
            m_pBases[i] = nullptr;
        }
        m_iNumBaseFxs = channels;
        m_twin.refused = false;
        // processTwin() expects a twin of the same class, so the dynamic types are compared. The
        // null tests come first because typeid dereferences the instances.
        m_twin.twins = m_iNumBaseFxs == 2 && m_pBases[0] && m_pBases[1] &&
                   typeid(*m_pBaseFxs[0]) == typeid(*m_pBaseFxs[1]);
    }
    m_iChannels = channels;
#if OV_GUARD_WIDE
    // A mode-2 effect's buffer count is a function of the channel count alone.
    m_bWide = channels == 2 && detail::g_guardWide && (m_iMode == 1 || inputCount(0, 2) == 2);
#endif
}

// An effect may refuse the joint pass in one setting and accept it in another, so a change of
// parameter lifts an earlier refusal.
void MultiChannelFx::setParameter(int index, float value) { const RateScope scope(m_fRate);
    m_twin.refused = false;
    for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->setParameter(index, value);
}
// This and the other getters without a channel ask the first instance alone; a value set only on
// channel 1 does not show here.
float MultiChannelFx::getParameter(int index) { const RateScope scope(m_fRate); return m_pBaseFxs[0]->getParameter(index); }
std::wstring MultiChannelFx::getParameterText(int index) { const RateScope scope(m_fRate); return m_pBaseFxs[0]->getParameterText(index); }
std::wstring MultiChannelFx::getParameterText(int index, float value) { const RateScope scope(m_fRate); return m_pBaseFxs[0]->getParameterText(index, value); }
int MultiChannelFx::getNumParameters() { const RateScope scope(m_fRate); return m_pBaseFxs[0]->getNumParameters(); }
void MultiChannelFx::reset() { const RateScope scope(m_fRate);
    m_twin.refused = false;
    for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->reset();
}
std::wstring MultiChannelFx::getParameterName(int index) { const RateScope scope(m_fRate); return m_pBaseFxs[0]->getParameterName(index); }
void MultiChannelFx::fxOnSampleRateChanged() { const RateScope scope(m_fRate);
    for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->fxOnSampleRateChanged();
}
void MultiChannelFx::setSampleRate(float rate) {
    // Every later call on the instances runs at this rate, whatever other holders use.
    m_fRate = rate;
    {
        // The scope sits in an inner block because its destructor puts the old rate back. If it
        // lived to the end of the method, it would undo the assignment in the last line.
        const RateScope scope(m_fRate);
        // Two loops: every instance has the new rate before the first one recomputes.
        for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->setSampleRate(rate);
        for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->fxOnSampleRateChanged();
    }
    // Effects built later on this thread start from the rate last prepared here.
    LibCommon::sampleRate = rate;
}
ParameterTypeAndValueList MultiChannelFx::getParameterTypeAndValueList(int index) { const RateScope scope(m_fRate);
    return m_pBaseFxs[0]->getParameterTypeAndValueList(index);
}

// Null for an effect that is not an FxCommon. Such an instance is run in whole blocks, with no
// split and no joint pass.
void MultiChannelFx::bindInstance(int slot) { m_pBases[slot] = dynamic_cast<FxCommon*>(m_pBaseFxs[slot]); }

// Runs one instance, split only if a power switch falls inside this block. With 512 samples, a
// switch at 100 splits, while one at 512 or later is left to a following block.
inline void MultiChannelFx::runInstance(int slot, const ProcessParam& p) {
    FxCommon* base = m_pBases[slot];
    const int n = p.iSamples;
    const int first = base ? base->samplesToSwitch() : -1;
    if (n <= 0 || first < 0 || first >= n) {
        m_pBaseFxs[slot]->process(p);
        return;
    }
    runSplit(slot, p);
}

// Runs the block in parts around the switch. With 512 samples and the switch at 100, the parts are
// 100, 1 and 411 samples long. Called only for an instance with an FxCommon base.
void MultiChannelFx::runSplit(int slot, const ProcessParam& p) {
    IFxCommon* fx = m_pBaseFxs[slot];
    FxCommon* base = m_pBases[slot];
    const int n = p.iSamples;
    // The samples before the switch, then the switch sample alone, then the rest of the block
    // in the new state with its fade-in under way.
    const int inputs = inputCount(slot, p.iChannels), outputs = outputCount(slot, p.iChannels);
    for (int pos = 0; pos < n;) {
        const int s0 = base->samplesToSwitch();
        // Asked anew for each part, since the part before moves the switch closer or completes it.
        // At the switch the distance is 0; the minimum of 1 makes the loop advance.
        const int len = (s0 < 0 || s0 >= n - pos) ? n - pos : std::max(s0, 1);
        // Shifted copies of the pointers, so the caller's arrays stay as they are. A missing
        // buffer stays null instead of becoming null plus an offset.
        float* in[kMaxBuffers] = {};
        float* out[kMaxBuffers] = {};
        float* aux[kMaxBuffers] = {};
        for (int b = 0; b < inputs; ++b) {
            if (p.ppIn && p.ppIn[b]) in[b] = p.ppIn[b] + pos;
            if (p.ppAux && p.ppAux[b]) aux[b] = p.ppAux[b] + pos;
        }
        for (int b = 0; b < outputs; ++b)
            if (p.ppOut && p.ppOut[b]) out[b] = p.ppOut[b] + pos;
        ProcessParam part = p;
        // The other fields, such as the channel count, are kept from the full call.
        part.iSamples = len;
        part.ppIn = p.ppIn ? in : nullptr;
        part.ppOut = p.ppOut ? out : nullptr;
        part.ppAux = p.ppAux ? aux : nullptr;
        fx->process(part);
        pos += len;
    }
}

// The clamp keeps the count within the fixed pointer arrays of runSplit(). Without an FxCommon
// base the count equals the channels.
int MultiChannelFx::inputCount(int slot, int channels) const {
    const int n = m_pBases[slot] ? m_pBases[slot]->inputCount(channels) : channels;
    return std::clamp(n, 0, kMaxBuffers);
}

int MultiChannelFx::outputCount(int slot, int channels) const {
    const int n = m_pBases[slot] ? m_pBases[slot]->outputCount(channels) : channels;
    return std::clamp(n, 0, kMaxBuffers);
}

namespace {
// Each channel's half of a stereo call, to the pair's joint pass.
__attribute__((always_inline)) inline bool twinHalves(FxCommon& a, FxCommon& b, const IFxCommon::ProcessParam& p) {
    IFxCommon::ProcessParam one[2];
    for (int c = 0; c < 2; ++c) {
        one[c].iChannels = 1;
        one[c].iSamples = p.iSamples;
        // Stepping into the pointer array makes channel c buffer 0 of a one-channel call, without
        // copying pointers.
        one[c].ppIn = p.ppIn + c;
        one[c].ppOut = p.ppOut + c;
        one[c].ppAux = p.ppAux ? p.ppAux + c : nullptr;
    }
    return a.processTwin(b, one[0], one[1]);
}
} // namespace

// Tries both channels in one pass. On false nothing has been processed and the caller must run
// each instance. A fade, a missing buffer or a shared buffer skips this call only, while a refusal
// by the effect is remembered. The bases are used untested, so twinsAsked() has to come first.
bool MultiChannelFx::runTwins(const ProcessParam& p) {
    FxCommon* a = m_pBases[0];
    FxCommon* b = m_pBases[1];
    if (p.iSamples <= 0 || !p.ppIn || !p.ppOut || !a->steadyOn() || !b->steadyOn()) return false;
    float* in[2] = {p.ppIn[0], p.ppIn[1]};
    float* out[2] = {p.ppOut[0], p.ppOut[1]};
    float* aux[2] = {p.ppAux ? p.ppAux[0] : nullptr, p.ppAux ? p.ppAux[1] : nullptr};
    if (!in[0] || !in[1] || !out[0] || !out[1]) return false;
    // One pass interleaves the channels: a channel's output must not be the other's input.
    for (int c = 0; c < 2; ++c) {
        // Only sharing across channels matters: a channel may still work in place, with out[0]
        // equal to in[0].
        const float* o = out[c];
        const int d = 1 - c;
        if (o == in[d] || o == out[d] || (aux[d] && o == aux[d])) return false;
    }
    if (twinHalves(*a, *b, p)) return true;
    // Saves asking again on every block, until a parameter, a reset, binary data or setChannels()
    // clears it.
    m_twin.refused = true;
    return false;
}

// Last step of a process call: mutes the block and restarts the effect on a non-finite output, or
// else carries on a fade-in. m_iGuardFade is the next sample of the fade, negative when none runs.
void MultiChannelFx::guardOutput(const ProcessParam& p) {
    if (!p.ppOut || p.iSamples <= 0) return;
    const int n = p.iSamples;
    if (anyNonFinite(p.ppOut, p.iChannels, n)) {
        // The effect's state is beyond repair: start it afresh, mute this block and fade the
        // next ones in. The rest of the chain plays on.
        for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->reset();
        for (int c = 0; c < p.iChannels; ++c)
            if (p.ppOut[c]) std::memset(p.ppOut[c], 0, sizeof(float) * size_t(n));
        // The next good block starts from gain 0. Another bad block during the fade comes back
        // here and starts it over.
        m_iGuardFade = 0;
        m_guardTrips.fetch_add(1, std::memory_order_relaxed);
        // The id goes in before the count is raised, the order takeGuardReport() relies on.
        g_guardLastId.store(m_pTableId, std::memory_order_release);
        g_guardTrips.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    if (m_iGuardFade < 0) return;
    // Fade length of 3 ms, 132 samples at 44100 Hz. The minimum of 1 keeps the division below from
    // being by zero.
    const int L = std::max(1, int(std::floor(float(double(m_fRate) * 0.003))));
    const int start = m_iGuardFade;
    // The fade may span blocks: with L = 132 and blocks of 64 it covers 64, 64 and then 4 samples.
    const int len = std::min(n, L - start);
    for (int c = 0; c < p.iChannels; ++c) {
        if (!p.ppOut[c]) continue;
        // The gain runs from 0 to (L-1)/L, so the first sample after the fade continues at full
        // level.
        for (int s = 0; s < len; ++s) p.ppOut[c][s] *= float(start + s) / float(L);
    }
    m_iGuardFade = start + len >= L ? -1 : start + len;
}

#if OV_GUARD_WIDE
using detail::nonFinite8;
using detail::overLimit8;

// runTwins for processWide's calls, whose four buffers are there.
__attribute__((target("avx2"), always_inline)) inline bool MultiChannelFx::twinsWide(const ProcessParam& p) {
    FxCommon* a = m_pBases[0];
    FxCommon* b = m_pBases[1];
    if (!a->steadyOn() || !b->steadyOn()) return false;
    float* const* in = p.ppIn;
    float* const* out = p.ppOut;
    float* const* aux = p.ppAux;
    // The same sharing rule as in runTwins(); process() has already ruled out null buffers and
    // empty blocks.
    if (out[0] == in[1] || out[0] == out[1] || out[1] == in[0]) return false;
    // Both outputs are there, so a missing side buffer never equals one.
    if (aux && (out[0] == aux[1] || out[1] == aux[0])) return false;
    if (twinHalves(*a, *b, p)) return true;
    m_twin.refused = true;
    return false;
}

// processWide's calls that are not one joint pass: a mode-2 effect, or each instance alone.
// Inline: out of line it costs the single instances a call and its saves.
__attribute__((always_inline)) inline void MultiChannelFx::instancesWide(const ProcessParam& p) {
    if (m_iMode == 2) {
        runInstance(0, p);
        return;
    }
    const int n = p.iSamples;
    for (int i = 0; i < 2; ++i) {
        ProcessParam one;
        one.iChannels = 1;
        one.iSamples = n;
        one.ppIn = p.ppIn + i;
        one.ppOut = p.ppOut + i;
        one.ppAux = p.ppAux ? p.ppAux + i : nullptr;
        // Through the fade base where there is one: the same override, without the thunk.
        FxCommon* base = m_pBases[i];
        if (!base) {
            m_pBaseFxs[i]->process(one);
            continue;
        }
        // The test of runInstance() without the check for an empty block, which process() has
        // made.
        const int first = base->samplesToSwitch();
        if (first < 0 || first >= n)
            base->process(one);
        else
            runSplit(i, one);
    }
}

// The stereo path for blocks that are a multiple of eight samples. It is built for AVX2 and reads
// all four buffers untested, so it may be entered only through the conditions in process().
__attribute__((target("avx2"))) void MultiChannelFx::processWide(const ProcessParam& p) {
    const RateScope scope(m_fRate);
    float* const* in = p.ppIn;
    // The input is rewritten only if the test finds a sample that needs it.
    if (overLimit8(in[0], in[1], p.iSamples, m_fSampleLimit)) detail::scrubPair8(in[0], in[1], p.iSamples, m_fSampleLimit);
    // Twins are mode 1 alone, so the joint pass is asked first.
    if (!(twinsAsked() && twinsWide(p))) instancesWide(p);
    float* const* out = p.ppOut;
    // guardOutput() has work only while a fade-in runs or when a sample is not finite.
    if (m_iGuardFade < 0 && out[0] && out[1] && !nonFinite8(out[0], out[1], p.iSamples)) return;
    guardOutput(p);
}
#endif

// Picks the path by the shape of the call: 512 stereo samples can go wide, while 500 cannot, since
// 500 & 7 is 4.
void MultiChannelFx::process(const ProcessParam& p) {
#if OV_GUARD_WIDE
    // Nearly every call: stereo, both sides' buffers there, whole rows of eight.
    if (m_bWide && p.iChannels == 2 && p.ppIn && p.iSamples > 0 && (p.iSamples & 7) == 0 && p.ppIn[0] && p.ppIn[1] &&
        p.ppOut && p.ppOut[0] && p.ppOut[1]) {
        processWide(p);
        return;
    }
#endif
    processAny(p);
}

// Handles every shape of call, including mono, odd lengths and missing buffers, with the same
// steps as processWide().
void MultiChannelFx::processAny(const ProcessParam& p) {
    const RateScope scope(m_fRate);
    assert(p.iChannels == m_iChannels && "channels must match");
    // Where asserts are off, a mismatched call returns with the output untouched. Going on could
    // index an instance that does not exist.
    if (p.iChannels != m_iChannels) return;
    // Non-finite input becomes silence and absurd levels are bounded before any effect sees
    // them; the caller's buffers are the engine's own.
    if (p.ppIn) {
        // A mode-2 effect may read more buffers than it has channels, and all of them need
        // scrubbing.
        const int buffers = m_iMode == 2 ? inputCount(0, p.iChannels) : p.iChannels;
#if OV_GUARD_WIDE
        if (detail::widePair(p.ppIn, buffers, p.iSamples))
            detail::scrubPair8(p.ppIn[0], p.ppIn[1], p.iSamples, m_fSampleLimit);
        else
#endif
            scrubBuffers(p.ppIn, buffers, p.iSamples, m_fSampleLimit);
    }
    if (m_iMode == 2) {
        runInstance(0, p);
    } else if (!(p.iChannels == 2 && twinsAsked() && runTwins(p))) {
        for (int i = 0; i < p.iChannels; ++i) {
            // Each instance sees a mono call whose buffer 0 is its own channel.
            ProcessParam one;
            one.iChannels = 1;
            one.iSamples = p.iSamples;
            one.ppIn = p.ppIn ? p.ppIn + i : nullptr;
            one.ppOut = p.ppOut ? p.ppOut + i : nullptr;
            one.ppAux = p.ppAux ? p.ppAux + i : nullptr;
            runInstance(i, one);
        }
    }
#if OV_GUARD_WIDE
    // A clean stereo call outside a fade-in: the one wide check and nothing else.
    if (m_iGuardFade < 0 && p.ppOut && detail::widePair(p.ppOut, p.iChannels, p.iSamples) &&
        !detail::pairNonFinite8(p.ppOut[0], p.ppOut[1], p.iSamples))
        return;
#endif
    guardOutput(p);
}

// The state is kept so that setChannels() can hand it to instances made later.
void MultiChannelFx::powerOn(bool on) { const RateScope scope(m_fRate);
    m_bPowerOn = on;
    for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->powerOn(on);
}
float MultiChannelFx::bpm() { const RateScope scope(m_fRate); return m_pBaseFxs[0]->bpm(); }
void MultiChannelFx::setBpm(float b) { const RateScope scope(m_fRate);
    for (int i = 0; i < m_iNumBaseFxs; ++i) m_pBaseFxs[i]->setBpm(b);
}
// The effect fills in the struct, but the mode is then set to 2, because the holder itself takes
// all channels whatever its instances do.
void MultiChannelFx::capability(FxCapability& cap) { const RateScope scope(m_fRate);
    m_pBaseFxs[0]->capability(cap);
    cap.mode = 2;
}

// Lays the instances' data end to end in channel order. With two instances of 256 bytes, size must
// be 512 and the second part starts at byte 256; any other size returns false with nothing
// written.
bool MultiChannelFx::getRealtimeData(int id, void* dst, int size) { const RateScope scope(m_fRate);
    assert(size == realtimeDataSize(id) && "bufferSize==realtimeDataSize(dataId)");
    if (size != realtimeDataSize(id)) return false;
    bool ok = true;
    auto* pos = static_cast<unsigned char*>(dst);
    for (int i = 0; i < m_iNumBaseFxs; ++i) {
        const int n = m_pBaseFxs[i]->realtimeDataSize(id);
        // The call stands left of &&, so later instances still fill their part after one has
        // failed.
        ok = m_pBaseFxs[i]->getRealtimeData(id, pos, n) && ok;
        pos += n;
    }
    return ok;
}
int MultiChannelFx::realtimeDataSize(int id) { const RateScope scope(m_fRate);
    int n = 0;
    for (int i = 0; i < m_iNumBaseFxs; ++i) n += m_pBaseFxs[i]->realtimeDataSize(id);
    return n;
}
// Same layout and size rule as getRealtimeData().
bool MultiChannelFx::getBinaryData(int id, void* dst, int size) { const RateScope scope(m_fRate);
    assert(size == getBinaryDataSize(id) && "bufferSize==getBinaryDataSize(dataId)");
    if (size != getBinaryDataSize(id)) return false;
    bool ok = true;
    auto* pos = static_cast<unsigned char*>(dst);
    for (int i = 0; i < m_iNumBaseFxs; ++i) {
        const int n = m_pBaseFxs[i]->getBinaryDataSize(id);
        ok = m_pBaseFxs[i]->getBinaryData(id, pos, n) && ok;
        pos += n;
    }
    return ok;
}
int MultiChannelFx::getBinaryDataSize(int id) { const RateScope scope(m_fRate);
    int n = 0;
    for (int i = 0; i < m_iNumBaseFxs; ++i) n += m_pBaseFxs[i]->getBinaryDataSize(id);
    return n;
}
// Every instance gets the whole of src with its full size; the data is not divided among them as
// getBinaryData() lays it out.
bool MultiChannelFx::setBinaryData(int id, void* src, int size) { const RateScope scope(m_fRate);
    m_twin.refused = false;
    bool ok = true;
    for (int i = 0; i < m_iNumBaseFxs; ++i) ok = m_pBaseFxs[i]->setBinaryData(id, src, size) && ok;
    return ok;
}

// The overloads with a channel reach one instance only. A channel out of range is ignored here,
// and the getters return 0, false or an empty string.
void MultiChannelFx::setParameter(int index, float value, int channel) { const RateScope scope(m_fRate);
    m_twin.refused = false;
    if (auto* fx = at(channel)) fx->setParameter(index, value);
}
float MultiChannelFx::getParameter(int index, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->getParameter(index) : 0.f;
}
std::wstring MultiChannelFx::getParameterText(int index, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->getParameterText(index) : std::wstring();
}
std::wstring MultiChannelFx::getParameterText(int index, float value, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->getParameterText(index, value) : std::wstring();
}
// Here size is that of one instance's data, not the sum that the overload without a channel
// expects.
bool MultiChannelFx::getRealtimeData(int id, void* dst, int size, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->getRealtimeData(id, dst, size) : false;
}
int MultiChannelFx::realtimeDataSize(int id, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->realtimeDataSize(id) : 0;
}
bool MultiChannelFx::getBinaryData(int id, void* dst, int size, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->getBinaryData(id, dst, size) : false;
}
int MultiChannelFx::getBinaryDataSize(int id, int channel) { const RateScope scope(m_fRate);
    auto* fx = at(channel);
    return fx ? fx->getBinaryDataSize(id) : 0;
}
bool MultiChannelFx::setBinaryData(int id, void* src, int size, int channel) { const RateScope scope(m_fRate);
    m_twin.refused = false;
    auto* fx = at(channel);
    return fx ? fx->setBinaryData(id, src, size) : false;
}

// Deletes the wrapped effect only if this decorator owns it; otherwise its owner must still do so.
DecoratorFx::~DecoratorFx() {
    if (m_bOwnsFx && m_pFx) delete m_pFx;
    m_pFx = nullptr;
}

} // namespace DSPLib
