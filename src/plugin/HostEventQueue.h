#pragma once
// The processor's hand-over from host threads to the job worker: MIDI of the audio blocks and
// host automation, in one preallocated queue so that they keep their order and no producer
// allocates or waits. Any thread may push; only the job worker pops.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ov::plugin {

struct HostEvent {
    enum class Kind : uint8_t { Midi, Automation };
    // The longest MIDI message carried: channel messages and the device link's short
    // system-exclusive packets. Longer messages are dropped and counted.
    static constexpr int kMaxMidiBytes = 48;

    Kind kind = Kind::Midi;
    uint8_t size = 0;          // MIDI bytes used
    int32_t samplePosition = 0; // MIDI: position in its host block
    uint32_t block = 0;        // MIDI: serial number of the host block it came with
    int32_t slot = 0;          // automation slot
    float value = 0.f;         // automation value, 0..1
    uint8_t bytes[kMaxMidiBytes] = {};
};

class HostEventQueue {
public:
    // capacity is rounded up to a power of two.
    explicit HostEventQueue(size_t capacity = 8192);
    HostEventQueue(const HostEventQueue&) = delete;
    HostEventQueue& operator=(const HostEventQueue&) = delete;

    // False (and the event counted as dropped) when the queue is full.
    bool push(const HostEvent& e);
    // Single consumer.
    bool pop(HostEvent& out);

    // Events refused since the last call (full queue or over-long MIDI); resets the count.
    size_t takeDropped() { return m_dropped.exchange(0, std::memory_order_relaxed); }
    void countDropped() { m_dropped.fetch_add(1, std::memory_order_relaxed); }
    size_t capacity() const { return m_mask + 1; }

private:
    struct Cell {
        std::atomic<size_t> sequence;
        HostEvent event;
    };
    std::unique_ptr<Cell[]> m_cells;
    size_t m_mask;
    alignas(64) std::atomic<size_t> m_enqueue{0};
    alignas(64) std::atomic<size_t> m_dequeue{0};
    alignas(64) std::atomic<size_t> m_dropped{0};
};

} // namespace ov::plugin
