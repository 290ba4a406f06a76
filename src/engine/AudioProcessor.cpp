/*
 * Runs audio blocks through chains and sums of processors and hands system settings down the tree.
 * A group takes its lock, lets its children process the block in turn, and returns false when no
 * child produced output, so the caller keeps using its input. Settings travel the other way: each
 * child receives them only if they differ from what it has stored, both on propagation and just
 * before it joins a group. The working buffers are views into storage allocated at construction,
 * so ordinary block sizes need no allocation while audio runs.
 */
#include "engine/AudioProcessor.h"

#include <algorithm>
#include <cstring>

namespace ov::audioprocessor {

// Tempos are compared after clamping, so going from 30 to 40 BPM counts as no change. A tempo flag
// already set by the sender is passed on even when the values match. A different bufferSize alone
// raises no flag.
int changeFlagsFor(const SystemParam& in, const SystemParam& stored) {
    int f = 0;
    if (in.sampleRate != stored.sampleRate) f |= kSampleRateChanged;
    if (in.inputChannels != stored.inputChannels) f |= kInputChannelsChanged;
    if (in.outputChannels != stored.outputChannels) f |= kOutputChannelsChanged;
    if (effectiveBpm(in.bpm) != effectiveBpm(stored.bpm) || (in.changeFlags & kTempoChanged)) f |= kTempoChanged;
    return f;
}

BlockBuffers::BlockBuffers(int slots, int used) : m_used(std::clamp(used, 0, kBufferSlots)) {
    (void)slots;
    m_storage.reset(new float[size_t(m_used) * size_t(kMaxBlock)]());
}

// Slots below m_used with 1 to kMaxBlock samples become views at a fixed offset, so slot 1 starts
// 4096 floats in. Everything else, including n of 0, goes through owned memory.
void BlockBuffers::size(int i, int n, bool zero) {
    AutoBuffer& b = m_views[i];
    if (i < m_used && n > 0 && n <= kMaxBlock) {
        float* mine = m_storage.get() + size_t(i) * size_t(kMaxBlock);
        if (b.data != mine || b.count != n) {
            if (b.owned) b.release();
            b.data = mine;
            b.count = n;
            b.owned = false;
            // A view that was just re-pointed or given a new length may expose samples of an
            // earlier block, so it is cleared even if the caller did not ask.
            zero = true;
        }
        if (zero) std::memset(b.data, 0, sizeof(float) * size_t(n));
        return;
    }
    if (b.count != n || (!b.owned && n > 0)) {
        // Detach from the shared storage first, so that resizeTo starts from an empty buffer and
        // not from memory this entry does not own.
        if (!b.owned) { b.data = nullptr; b.count = 0; }
        b.resizeTo(n);
    } else if (zero) {
        b.clear();
    }
}

void copyBuffer(AutoBuffer& dst, const AutoBuffer& src) {
    if (&dst == &src) return;
    if (dst.count != src.count) {
        if (!dst.owned) { dst.data = nullptr; dst.count = 0; }
        dst.resizeTo(src.count);
    }
    // Two entries may view the same or overlapping memory; identical pointers need no copy, and
    // memmove copes with partial overlap.
    if (src.count > 0 && dst.data != src.data) std::memmove(dst.data, src.data, sizeof(float) * size_t(src.count));
}

void AudioProcessor::onSystemParamChanged(const SystemParam& p) {
    OV_ENGINE_LOG(4, "The processor: %s not override the onSystemParamChanged() function !!! ", name().c_str());
    systemParam = p;
}

bool AudioProcessorGroup::Process(ProcessParam* p) {
    if (!IsActive()) return false;
    // Held for the whole block, so a settings change through onSystemParamChanged waits until the
    // children have finished.
    std::lock_guard<CppLock> g(lock);
    return GroupProcess(p);
}

void AudioProcessorGroup::propagateLocked(const SystemParam& p) {
    systemParam = p;
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        AudioProcessor* child = items[size_t(i)];
        if (!child) continue;
        OV_ENGINE_LOG(4, " parent group: '%s@%x' set system parameter for child processor: '%s' .", name().c_str(),
                      unsigned(reinterpret_cast<uintptr_t>(this)), child->name().c_str());
        // Compared with the child's own stored settings, not the group's previous ones, so a child
        // that is already up to date gets no callback.
        const int flags = changeFlagsFor(p, child->systemParam);
        if (!flags) continue;
        child->systemParam = p;
        child->systemParam.changeFlags = flags;
        // The callback may assign its argument to systemParam, so it gets a separate copy and not
        // a reference to that same member.
        const SystemParam copy = child->systemParam;
        child->onSystemParamChanged(copy);
    }
}

void AudioProcessorGroup::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<CppLock> g(lock);
    propagateLocked(p);
}

void AudioProcessorGroup::prepareChild(AudioProcessor* child) {
    // Zero input channels marks a group without usable settings; the child then keeps its own.
    if (!child || systemParam.inputChannels == 0) return;
    const int flags = changeFlagsFor(systemParam, child->systemParam);
    if (!flags) return;
    child->systemParam = systemParam;
    child->systemParam.changeFlags = flags;
    const SystemParam copy = child->systemParam;
    child->onSystemParamChanged(copy);
}

bool AudioProcessorGroup::Insert(int index, AudioProcessor* const& child) {
    if (index < 0 || index > int(items.size())) return refuse("Insert", index);
    prepareChild(child);
    return ObservableVector<AudioProcessor*>::Insert(index, child);
}

bool AudioProcessorGroup::Replace(int index, AudioProcessor* const& child) {
    if (index < 0 || index >= int(items.size())) return refuse("Replace", index);
    prepareChild(child);
    return ObservableVector<AudioProcessor*>::Replace(index, child);
}

SerialAudioProcessorGroup::SerialAudioProcessorGroup() = default;

// Children alternate between two targets, the caller's output and scratch, each reading what the
// last successful one wrote. With two successes the path is in to out, then out to scratch, and
// the result must be copied back; with three it ends in out. A child returning false leaves the
// pointers alone, so the next one reads the same input.
bool SerialAudioProcessorGroup::GroupProcess(ProcessParam* p) {
    const int n = p->in[0].count;
    if (n <= 0) return false;
    scratch.size(0, n, false);
    // Both channels are sized even for a mono block, because a child may widen it to stereo
    // halfway through the chain.
    scratch.size(1, n, false);
    for (int c = 1; c >= 0; --c) {
        groupInput.size(c, p->in[c].count, false);
        // A snapshot of the input, so that children can still read it through groupInput after
        // earlier ones have run.
        if (p->in[c].count > 0) std::memcpy(groupInput[c].data, p->in[c].data, sizeof(float) * size_t(p->in[c].count));
    }
    ProcessParam f;
    f.channels = p->channels;
    f.outputChannels = p->outputChannels;
    f.in = p->in;
    f.out = p->out;
    f.groupInput = groupInput.data();
    AutoBuffer* targets[2] = {p->out, scratch.data()};
    int k = 0;
    bool any = false;
    for (size_t i = 0; i < items.size(); ++i) {
        AudioProcessor* child = items[i];
        if (!child || !child->Process(&f)) continue;
        // Reports the widening to the caller and makes the final copy cover the second channel.
        if (p->channels == 1 && f.channels == 2) p->channels = 2;
        f.in = targets[k];
        k = 1 - k;
        f.out = targets[k];
        any = true;
    }
    if (!any) return false;
    // k is 1 after an odd number of successful children, when the last result already lies in
    // p->out.
    if (k == 1) return true;
    for (int c = p->channels - 1; c >= 0; --c) copyBuffer(p->out[c], scratch[c]);
    return true;
}

// Each child overwrites the same p->out, so its result is added to sum before the next one runs.
// The total is not scaled: outputs of 0.2 and 0.3 give 0.5.
bool ParallelAudioProcessorGroup::GroupProcess(ProcessParam* p) {
    const int n = p->in[0].count;
    for (int c = p->channels - 1; c >= 0; --c) sum.size(c, n, true);
    bool any = false;
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        AudioProcessor* child = items[size_t(i)];
        if (!child || !child->Process(p)) continue;
        any = true;
        for (int c = p->channels - 1; c >= 0; --c) {
            if (p->out[c].count != sum[c].count) continue;
            float* s = sum[c].data;
            const float* o = p->out[c].data;
            for (int j = 0; j < sum[c].count; ++j) s[j] += o[j];
        }
    }
    if (!any) return false;
    for (int c = p->channels - 1; c >= 0; --c) copyBuffer(p->out[c], sum[c]);
    return true;
}

} // namespace ov::audioprocessor
