/*
 * Adapts a DSP effect object to the engine's processor interface. A block passes from Process,
 * which checks its shape, through runDsp, which turns buffers into plain channel pointers, to
 * process, which calls the effect under the lock. Parameter access, power switching and reset take
 * the same lock, so they fall between blocks, while observers are called after it is released.
 * Channel counts and per-instance data exist only for effects that are a MultiChannelFx; others
 * count as mono. Two variants adapt this: one leaves the channel count alone on settings changes,
 * the other runs its DSP in stereo even for mono blocks.
 */
#include "engine/CFx.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/FxDescriptor.h"

#include <cmath>
#include <cstring>

using namespace ov::audioprocessor;

// Takes ownership of dsp, which the destructor deletes. The effect starts powered off until
// Activate is called.
CFx::CFx(const IFxDescriptor* descriptor, IFxCommon* dsp) : m_descriptor(descriptor), fx(dsp) {
    CFx::Deactivate();
}

CFx::~CFx() {
    delete fx;
    fx = nullptr;
}

// Null when there is no effect or it is not multi-channel, so callers must test the result.
DSPLib::MultiChannelFx* CFx::multi() const { return dynamic_cast<DSPLib::MultiChannelFx*>(fx); }

std::string CFx::name() const { return ov::engine::toUtf8(getName()); }

std::wstring CFx::getName() const { return m_descriptor ? m_descriptor->name() : std::wstring(); }

// Pointer entries from ch upwards stay null. The sample count is taken from the first input
// channel.
void CFx::runDsp(ProcessParam* p, int ch) {
    float* in[kBufferSlots] = {};
    float* out[kBufferSlots] = {};
    float* aux[kBufferSlots] = {};
    // Only the block's own channels: the arrays may start inside a split frame's entries.
    for (int c = 0; c < ch && c < kBufferSlots; ++c) {
        in[c] = p->in ? p->in[c].data : nullptr;
        out[c] = p->out ? p->out[c].data : nullptr;
        aux[c] = p->groupInput ? p->groupInput[c].data : nullptr;
    }
    IFxCommon::ProcessParam d;
    d.iChannels = ch;
    d.iSamples = p->in ? p->in[0].count : 0;
    d.ppIn = in;
    d.ppOut = out;
    d.ppAux = aux;
    process(d);
}

// Returns false without touching the output when the channel counts differ, which a serial group
// treats as a bypass. The active flag is not consulted here; switching off reaches the DSP through
// powerOn.
bool CFx::Process(ProcessParam* p) {
    const int ch = channels();
    if (ch != p->channels) return false;
    // Every channel must carry the block; a caller's buffer that is too short is skipped.
    const int n = p->in[0].count;
    for (int c = 0; c < ch; ++c)
        if (p->out[c].count < n || p->in[c].count < n) return false;
    runDsp(p, ch);
    return true;
}

void CFx::process(const IFxCommon::ProcessParam& p) {
    std::lock_guard<CppLock> g(lock);
    if (fx) fx->process(p);
}

void CFx::notifyActive() {
    // Iterating over a copy keeps the loop valid if an observer adds or removes itself during the
    // callback.
    auto copy = m_observers;
    for (auto* o : copy) o->FxActiveChanged(this);
}

void CFx::Activate(bool) {
    // Activating twice neither powers on nor notifies again, whereas Deactivate does both steps on
    // every call.
    if (IsActive()) return;
    active.store(true);
    {
        std::lock_guard<CppLock> g(lock);
        if (fx) fx->powerOn(true);
    }
    // Called outside the lock, so slow observers do not hold up a running block.
    notifyActive();
}

void CFx::Deactivate() {
    active.store(false);
    {
        std::lock_guard<CppLock> g(lock);
        if (fx) fx->powerOn(false);
    }
    notifyActive();
}

void CFx::Reset() {
    // Under the effect mutex so that a reset never meets a running block.
    std::lock_guard<CppLock> g(lock);
    if (fx) fx->reset();
}

// Works from the values and not the change flags: tempo, rate and channel count are each compared
// with the current state, so repeating the same settings does not disturb the DSP.
void CFx::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    const float b = float(effectiveBpm(p.bpm));
    if (fx && fx->bpm() != b) fx->setBpm(b);
    setSampleRate(double(p.sampleRate));
    setChannels(p.inputChannels);
}

void CFx::setSampleRate(double rate) {
    if (rate == sampleRate || !fx) return;
    // Remembered only when an effect exists to receive it, so the comparison above reflects what
    // the DSP was really told.
    sampleRate = rate;
    fx->setSampleRate(float(rate));
}

int CFx::channels() {
    auto* m = multi();
    return m ? m->channels() : 1;
}

// For an effect that is not multi-channel the count stays 1 whatever is asked, and Process then
// accepts mono blocks only.
void CFx::setChannels(int n) {
    if (n <= 0 || !fx || channels() == n) return;
    if (auto* m = multi()) m->setChannels(n);
}

void CFx::setBpm(float b) {
    auto* m = multi();
    if (m && m->bpm() != b) m->setBpm(b);
}

int CFx::getNumParameters() { return fx ? fx->getNumParameters() : 0; }

void CFx::logBadIndex(int index) {
    OV_ENGINE_LOG(2, "Trying to assign parameter value which index exceeds fx's total parameter count.");
    OV_ENGINE_LOG(2, "%s's total parameter count is %d,but trying to assign param index:%d",
                  ov::engine::toUtf8(getName()).c_str(), getNumParameters(), index);
}

std::wstring CFx::getParameterName(int i) {
    if (fx && i >= 0 && i < fx->getNumParameters()) {
        std::lock_guard<CppLock> g(lock);
        return fx->getParameterName(i);
    }
    logBadIndex(i);
    return {};
}

float CFx::getParameter(int i) {
    if (fx && i >= 0 && i < fx->getNumParameters()) {
        std::lock_guard<CppLock> g(lock);
        return fx->getParameter(i);
    }
    logBadIndex(i);
    return 0.f;
}

std::wstring CFx::getParameterText(int i) {
    if (fx && i >= 0 && i < fx->getNumParameters()) {
        std::lock_guard<CppLock> g(lock);
        return fx->getParameterText(i);
    }
    logBadIndex(i);
    return {};
}

void CFx::setParameter(int i, float v) {
    if (i >= 0 && i < getNumParameters()) {
        std::lock_guard<CppLock> g(lock);
        if (fx) fx->setParameter(i, v);
    }
    auto copy = m_observers;
    for (auto* o : copy) o->FxParameterChanged(this, i);
}

// Maps 0..127 onto 0..1, so 64 becomes about 0.504. Values outside that range are not clamped
// here.
void CFx::setParamByMIDI(int i, int midiValue) { setParameter(i, float(double(midiValue) / 127.0)); }

int CFx::realtimeDataSize(int id) { return fx ? fx->realtimeDataSize(id) : 0; }
int CFx::getRealtimeData(int id, void* b, int s) { return fx ? int(fx->getRealtimeData(id, b, s)) : 0; }
int CFx::getBinaryData(int id, void* b, int s) const { return fx ? int(fx->getBinaryData(id, b, s)) : 0; }
int CFx::getBinaryDataSize(int id) { return fx ? fx->getBinaryDataSize(id) : 0; }
int CFx::setBinaryData(int id, void* d, int s) { return fx ? int(fx->setBinaryData(id, d, s)) : 0; }

// Here ch selects a DSP instance: with two instances 0 and 1 are valid, and anything else yields
// 0, as does an effect that is not multi-channel.
int CFx::getBinaryData(int id, void* b, int s, int ch) const {
    auto* m = multi();
    return (m && ch >= 0 && ch < m->numInstances()) ? int(m->getBinaryData(id, b, s, ch)) : 0;
}
int CFx::getBinaryDataSize(int id, int ch) {
    auto* m = multi();
    return (m && ch >= 0 && ch < m->numInstances()) ? m->getBinaryDataSize(id, ch) : 0;
}
int CFx::setBinaryData(int id, void* d, int s, int ch) {
    auto* m = multi();
    return (m && ch >= 0 && ch < m->numInstances()) ? int(m->setBinaryData(id, d, s, ch)) : 0;
}

// Builds a new effect from the same descriptor, then carries over the active state, every
// parameter and the channel count. Returns null without a descriptor or when the pool creates
// nothing.
std::shared_ptr<CFx> CFx::Clone() const {
    auto* self = const_cast<CFx*>(this);
    auto* desc = const_cast<IFxDescriptor*>(m_descriptor);
    if (!desc) return nullptr;
    std::shared_ptr<CFx> copy = FxPool::sharedInstance().CreateFx(desc, false);
    if (!copy) return nullptr;
    if (self->IsActive()) copy->Activate(false);
    else copy->Deactivate();
    for (int i = 0; i < self->getNumParameters(); ++i) copy->setParameter(i, self->getParameter(i));
    if (self->channels() > 0) copy->setChannels(self->channels());
    return copy;
}

// Unlike the base version this relies on the tempo flag and ignores inputChannels, so a parent
// cannot change the channel count this way.
void GlobalEQ::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    if (fx && (p.changeFlags & kTempoChanged)) fx->setBpm(float(effectiveBpm(p.bpm)));
    setSampleRate(double(p.sampleRate));
}

// A mono block is duplicated to two channels, processed in stereo, and folded back unless
// stereoOut is set. Stereo blocks go straight through the DSP.
bool FxAmpCab::Process(ProcessParam* p) {
    const int c = p->channels;
    const int n = p->in[0].count;
    if (IsActive()) {
        if (c == 1) {
            p->channels = 2;
            copyBuffer(p->in[1], p->in[0]);
            // A mono caller may have left the second output without memory; the copied samples do
            // not matter, since the DSP writes over them.
            if (p->out[1].count != n) copyBuffer(p->out[1], p->in[0]); // gives it storage
        }
        runDsp(p, p->channels);
        if (c == 1 && !stereoOut) {
            p->channels = 1;
            float* o0 = p->out[0].data;
            if (p->out[0].count == p->out[1].count) {
                const float* o1 = p->out[1].data;
                for (int i = 0; i < p->out[0].count; ++i) o0[i] += o1[i];
            }
            // Completes the average of both sides: 0.6 and 0.2 sum to 0.8 and give 0.4.
            for (int i = 0; i < p->out[0].count; ++i) o0[i] *= 0.5f;
        }
        return true;
    }
    // Even when switched off, a mono block must leave as two channels if stereoOut is set, so the
    // channel count after this effect does not depend on its power state.
    if (c == 1 && stereoOut) {
        p->channels = 2;
        copyBuffer(p->out[0], p->in[0]);
        copyBuffer(p->out[1], p->in[0]);
        return true;
    }
    return false;
}

// A request that differs from the current count always results in two channels, because Process
// widens mono blocks before running the DSP.
void FxAmpCab::setChannels(int n) {
    if (!fx || n == channels()) return;
    if (auto* m = multi()) m->setChannels(2);
}
