/*
 * Runs the middle section of a dual-path signal, where both paths travel in one frame. Steps read
 * the frame's outputs and leave their result in its inputs; buffers 0 and 1 belong to path 1, 2
 * and 3 to path 2, and mono uses just 0 and 2. An ordinary effect is wrapped together with a
 * clone, while the mixer and splitter use a routing effect under a mutex shared with parameter
 * changes.
 */
#include "engine/MiddleFx.h"

#include "dsp/framework/MultiChannelFx.h"

#include <stdexcept>

using namespace ov::audioprocessor;

namespace ov {

std::unique_ptr<CFxs> CreateSigpath() {
    auto c = std::make_unique<CFxs>();
    c->Activate();
    // A chain owns the effects in it from the start, so that a replacement never orphans one.
    c->ownsItems = true;
    return c;
}

namespace detail {

// The deleter holds its own reference to the flag, because owners obtained through DecayToCFx can
// outlive this wrapper. It reads the flag when the last owner lets go; if set, deco survives and
// somebody else must free it.
ConcreteMiddleFx::ConcreteMiddleFx(CFxMidiDeco* deco) : m_keep(std::make_shared<std::atomic<bool>>(false)) {
    auto keep = m_keep;
    m_decorateeFx = std::shared_ptr<CFx>(deco, [keep](CFx* p) {
        if (!keep->load()) delete p;
    });
}

ConcreteMiddleFx::~ConcreteMiddleFx() {
    m_interLinkFx.reset();
    m_decorateeFx.reset();
}

bool ConcreteMiddleFx::ProcessSplitFrame(SplitProcessingFrame& S) const {
    // In stereo each path needs both channels, so the decorated effect takes buffers 0 and 1 and
    // the clone 2 and 3. The result reported is the decorated effect's alone.
    if (S.param.channels == 2) {
        ProcessParam q = S.param;
        q.channels = 2;
        q.in = S.outputs.data();
        q.out = S.inputs.data();
        const bool r = m_decorateeFx->Process(&q);
        if (m_interLinkFx) {
            ProcessParam q2 = S.param;
            q2.channels = 2;
            q2.in = S.outputs.data() + 2;
            q2.out = S.inputs.data() + 2;
            m_interLinkFx->Process(&q2);
        }
        return r;
    }
    // Mono: copy both paths into the pair made at construction; no allocation here.
    const int n0 = S.outputs[0].count;
    const int n2 = S.outputs[2].count;
    // Refused before anything is written, since the mono pair has room for kMaxBlock samples at
    // most.
    if (n0 > kMaxBlock || n2 > kMaxBlock) return false;
    m_monoIn.size(0, n0, false);
    m_monoIn.size(1, n2, false);
    copyBuffer(m_monoIn[0], S.outputs[0]);
    copyBuffer(m_monoIn[1], S.outputs[2]);
    // The effect writes straight into the frame: its left output is path 1, its right output path
    // 2.
    m_monoOut[0].data = S.inputs[0].data;
    m_monoOut[0].count = S.inputs[0].count;
    m_monoOut[1].data = S.inputs[2].data;
    m_monoOut[1].count = S.inputs[2].count;
    ProcessParam q = S.param;
    q.channels = 2;
    q.in = m_monoIn.data();
    q.out = m_monoOut;
    const bool r = m_decorateeFx->Process(&q);
    // Cleared so that no pointer into this block's frame remains in the member.
    m_monoOut[0] = AutoBuffer();
    m_monoOut[1] = AutoBuffer();
    return r;
}

// dynamic_cast of a null pointer gives null, so a missing clone is skipped like an effect without
// MIDI support.
void ConcreteMiddleFx::process_midi(int controller, int value) {
    if (auto* m = dynamic_cast<ICFxMidi*>(m_decorateeFx.get())) m->process_midi(controller, value);
    if (auto* m = dynamic_cast<ICFxMidi*>(m_interLinkFx.get())) m->process_midi(controller, value);
}

bool ConcreteMiddleFx::process_automation(int slot, float value) {
    bool r = false;
    if (auto* m = dynamic_cast<ICFxMidi*>(m_decorateeFx.get())) r = m->process_automation(slot, value);
    if (auto* m = dynamic_cast<ICFxMidi*>(m_interLinkFx.get())) m->process_automation(slot, value);
    return r;
}

// The wrapper stores the real settings, but its effects are told 2 channels even for a mono
// signal, because mono processing also feeds them a pair. The change flag is cleared to match.
void ConcreteMiddleFx::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    SystemParam q = p;
    q.inputChannels = 2;
    q.changeFlags &= ~kInputChannelsChanged;
    m_decorateeFx->onSystemParamChanged(q);
    if (m_interLinkFx) m_interLinkFx->onSystemParamChanged(q);
}

MiddleFxRouting::MiddleFxRouting(const char* routingId) {
    routingFx = new DSPLib::MultiChannelFx(routingId);
    routingFx->setChannels(2);
    routingFx->powerOn(true);
}

MiddleFxRouting::~MiddleFxRouting() {
    delete routingFx;
    routingFx = nullptr;
}

// False means a channel count mismatch, with the frame untouched. An empty block or missing buffer
// returns true with nothing routed, so true does not prove that audio was written. In mono only
// buffers 0 and 2 are required.
bool MiddleFxRouting::routeLocked(SplitProcessingFrame& S) const {
    const int ch = S.param.channels;
    if (ch != routingFx->channels()) return false;
    const int n = S.outputs[0].count;
    float* in[kBufferSlots] = {};
    float* out[kBufferSlots] = {};
    float* aux[kBufferSlots] = {};
    for (int c = 0; c < 4; ++c) {
        in[c] = S.outputs[c].data;
        out[c] = S.inputs[c].data;
        aux[c] = S.param.groupInput ? S.param.groupInput[c].data : nullptr;
    }
    if (n <= 0 || !in[0] || !in[2] || !out[0] || !out[2]) return true;
    if (ch == 2 && (!in[1] || !in[3] || !out[1] || !out[3])) return true;
    IFxCommon::ProcessParam d{ch, n, in, out, aux};
    routingFx->process(d);
    return true;
}

// The channel count is applied whenever it is positive, flag or not, because routeLocked refuses
// frames that differ from it. Sample rate and tempo follow their flags.
void MiddleFxRouting::routingParamsLocked(const SystemParam& p) {
    if (p.inputChannels > 0) routingFx->setChannels(p.inputChannels);
    if (p.changeFlags & kSampleRateChanged) routingFx->setSampleRate(float(p.sampleRate));
    if (p.changeFlags & kTempoChanged) routingFx->setBpm(float(effectiveBpm(p.bpm)));
}

bool MiddleFxMixer::ProcessSplitFrame(SplitProcessingFrame& S) const {
    // Keeps a parameter change from altering the channel count between the check and the
    // processing.
    std::lock_guard<std::mutex> g(mutex);
    return routeLocked(S);
}

void MiddleFxMixer::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<std::mutex> g(mutex);
    CFx::systemParam = p;
    routingParamsLocked(p);
}

// The position in items selects the path: chain 0 handles buffers 0 and 1, chain 1 handles 2 and
// 3.
MiddleFxSplitter::MiddleFxSplitter() : MiddleFxRouting("ZA2.MiddleFxOutputRouting") {
    AudioProcessorGroup::PushBack(CreateSigpath().release());
    AudioProcessorGroup::PushBack(CreateSigpath().release());
}

MiddleFxSplitter::~MiddleFxSplitter() { disposeChildChains(*this); }

bool MiddleFxSplitter::ProcessSplitFrame(SplitProcessingFrame& S) const {
    std::lock_guard<std::mutex> g(mutex);
    // Routing leaves its result in inputs, which is why the chains below read inputs and write
    // outputs, the reverse of the other steps.
    if (!routeLocked(S)) return false;
    bool any = false;
    for (int k = int(items.size()) - 1; k >= 0; --k) {
        if (k > 1) continue;
        const int e = 2 * k;
        ProcessParam q = S.param;
        q.in = S.inputs.data() + e;
        q.out = S.outputs.data() + e;
        AudioProcessor* path = items[size_t(k)];
        if (path && path->Process(&q)) {
            any = true;
        } else {
            // A chain that did not process passes its signal through, so outputs is complete if
            // the other chain did run.
            copyBuffer(S.outputs[e], S.inputs[e]);
            copyBuffer(S.outputs[e + 1], S.inputs[e + 1]);
        }
    }
    // Brings the result back to inputs, where the frame's result belongs. If neither chain ran,
    // the routed signal is already there.
    if (any)
        for (int c = 0; c < 4; ++c) copyBuffer(S.inputs[c], S.outputs[c]);
    return true;
}

void MiddleFxSplitter::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<std::mutex> g(mutex);
    AudioProcessorGroup::onSystemParamChanged(p);
    routingParamsLocked(p);
}

} // namespace detail

// On a null return p still belongs to the caller. Once the wrapper exists it owns p, also when
// this throws.
std::unique_ptr<MiddleFx> MiddleFxFactory::Create(AudioProcessor* p) const {
    auto* deco = dynamic_cast<CFxMidiDeco*>(p);
    if (!deco) return nullptr;
    auto fx = std::make_unique<detail::ConcreteMiddleFx>(deco);
    fx->m_decorateeFx->setChannels(2);
    fx->m_interLinkFx = fx->m_decorateeFx->Clone();
    // The twin carries the same assignments, so MIDI and automation move both instances.
    if (auto* twin = dynamic_cast<CFxMidiDeco*>(fx->m_interLinkFx.get())) {
        twin->midiMap = deco->midiMap;
        twin->automationSlots = deco->automationSlots;
    }
    if (!fx->m_interLinkFx) {
        // Destroys the wrapper and, as the keep flag is still false, the effect passed in; a
        // caller that catches the exception must not delete it.
        fx.reset();
        throw std::logic_error("ConcreteMiddleFx::ConcreteMiddleFx(), m_interLinkFx should not be nullptr");
    }
    return fx;
}

} // namespace ov
