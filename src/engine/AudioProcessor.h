#pragma once
#include "dsp/framework/AutoBuffer.h"
#include "engine/Observable.h"

#include <atomic>
#include <memory>
#include <string>

namespace ov::audioprocessor {

struct SystemParam {
    int sampleRate = 44100;
    int bufferSize = 0;
    int inputChannels = 2;
    int outputChannels = 2;
    int changeFlags = 32;
    double bpm = 120.0;
};

enum ChangeFlag : int {
    kSampleRateChanged = 1,
    kInputChannelsChanged = 2,
    kOutputChannelsChanged = 4,
    kTempoChanged = 8,
};

inline double effectiveBpm(double bpm) { return bpm < 40.0 ? 40.0 : bpm; }

// What changed from `stored` to `incoming`, as a parent computes it for a child.
int changeFlagsFor(const SystemParam& incoming, const SystemParam& stored);

struct ProcessParam {
    int channels = 2;
    int outputChannels = 2;
    AutoBuffer* in = nullptr;         // 8 entries; in[0].count is the block's sample count
    AutoBuffer* out = nullptr;        // 8 entries
    AutoBuffer* groupInput = nullptr; // 8 entries: input of the innermost serial group
};

inline constexpr int kBufferSlots = 8;
inline constexpr int kMaxBlock = 4096;

// Buffers of up to kMaxBlock samples that are sized without allocating: each AutoBuffer is a
// non-owning view into storage made once. Larger blocks fall back to owned memory.
class BlockBuffers {
public:
    explicit BlockBuffers(int slots = kBufferSlots, int used = 4);
    AutoBuffer* data() { return m_views; }
    AutoBuffer& operator[](int i) { return m_views[i]; }
    // Sets entry i to n samples; zero-fills when `zero` is set.
    void size(int i, int n, bool zero);

private:
    AutoBuffer m_views[kBufferSlots];
    std::unique_ptr<float[]> m_storage;
    int m_used;
};

// Copies src into dst, resizing dst to src's count first (views are re-pointed, not reallocated
// when dst is one of ours and the size fits).
void copyBuffer(AutoBuffer& dst, const AutoBuffer& src);

class AudioProcessor {
public:
    AudioProcessor() = default;
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;
    virtual ~AudioProcessor() = default;

    virtual bool Process(ProcessParam* p) = 0;
    virtual std::string name() const = 0;
    virtual void Activate() { active.store(true, std::memory_order_release); }
    virtual void Deactivate() { active.store(false, std::memory_order_release); }
    virtual bool IsActive() const { return active.load(std::memory_order_acquire); }
    virtual bool isSplitter() const { return false; }
    virtual bool isMixer() const { return false; }
    virtual bool operator==(const AudioProcessor& other) const { return this == &other; }
    virtual void onSystemParamChanged(const SystemParam& p);

    std::atomic<bool> active{false};
    SystemParam systemParam;
};

class AudioProcessorGroup : public AudioProcessor, public ObservableVector<AudioProcessor*> {
public:
    bool Process(ProcessParam* p) override;
    void onSystemParamChanged(const SystemParam& p) override;
    virtual bool GroupProcess(ProcessParam* p) = 0;
    bool Insert(int index, AudioProcessor* const& child) override;
    bool Replace(int index, AudioProcessor* const& child) override;

protected:
    // Brings a child that is about to join up to the group's parameters.
    void prepareChild(AudioProcessor* child);
    // The propagation to every child; the caller holds the group lock.
    void propagateLocked(const SystemParam& p);
};

class SerialAudioProcessorGroup : public AudioProcessorGroup {
public:
    SerialAudioProcessorGroup();
    std::string name() const override { return "Serial group"; }
    bool GroupProcess(ProcessParam* p) override;

protected:
    BlockBuffers scratch{kBufferSlots, 2};
    BlockBuffers groupInput{kBufferSlots, 2};
};

class ParallelAudioProcessorGroup : public AudioProcessorGroup {
public:
    bool GroupProcess(ProcessParam* p) override;

protected:
    BlockBuffers sum{kBufferSlots, 2};
};

} // namespace ov::audioprocessor
