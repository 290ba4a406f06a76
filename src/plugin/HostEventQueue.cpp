/*
 * Many threads push into this ring and one thread pops. A producer claims a position by advancing
 * m_enqueue, fills the cell and publishes it through the cell's sequence; the consumer copies the
 * event out and hands the cell back for the next lap.
 */
#include "plugin/HostEventQueue.h"

namespace ov::plugin {

namespace {
size_t roundUp(size_t n) {
    size_t p = 2;
    while (p < n) p <<= 1;
    return p;
}
} // namespace

// A bounded queue of sequenced cells: each cell's sequence says whether it is free for the
// producer of that position or filled for the consumer.
HostEventQueue::HostEventQueue(size_t capacity)
    : m_cells(new Cell[roundUp(capacity)]), m_mask(roundUp(capacity) - 1) {
    for (size_t i = 0; i <= m_mask; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool HostEventQueue::push(const HostEvent& e) {
    size_t pos = m_enqueue.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = m_cells[pos & m_mask];
        const size_t seq = cell.sequence.load(std::memory_order_acquire);
        // With 8 cells, position 8 falls on cell 0 again. Sequence 8 there means free (diff 0);
        // sequence 1 means the event of position 0 is still unread, so diff is -7 and the queue is
        // full.
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.event = e;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            countDropped();
            return false;
        } else {
            pos = m_enqueue.load(std::memory_order_relaxed);
        }
    }
}

bool HostEventQueue::pop(HostEvent& out) {
    const size_t pos = m_dequeue.load(std::memory_order_relaxed);
    Cell& cell = m_cells[pos & m_mask];
    const size_t seq = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0) return false;
    out = cell.event;
    m_dequeue.store(pos + 1, std::memory_order_relaxed);
    // Position 0 of 8 cells stores 8 here, the position that uses the cell next.
    cell.sequence.store(pos + m_mask + 1, std::memory_order_release);
    return true;
}

} // namespace ov::plugin
