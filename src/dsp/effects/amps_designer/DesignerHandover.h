#pragma once
// Hands a fully built object from a control thread to the audio thread without locks or
// allocation on the audio side. The control side builds (allocates) the object and publishes
// it; the audio side takes it at a block boundary and leaves the one it replaces for the
// control side to free at its next publish. One control thread at a time publishes.
#include <atomic>
#include <memory>

namespace Designer {

template <class T>
class Handover {
public:
    Handover() = default;
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;
    ~Handover() {
        delete m_pending.exchange(nullptr);
        for (auto& r : m_retired) delete r.exchange(nullptr);
        delete m_active;
    }

    // Control side: replaces whatever was published and not yet taken.
    void publish(std::unique_ptr<T> next) {
        for (auto& r : m_retired) delete r.exchange(nullptr);
        delete m_pending.exchange(next.release());
    }

    // Audio side, at the start of a block: the newest published object, if any, becomes the
    // active one. Returns the active object (null until the first publish is taken).
    T* acquire() {
        if (m_pending.load(std::memory_order_acquire) == nullptr) return m_active;
        // Only this side fills the slots, so a slot seen empty stays empty until filled here.
        for (auto& r : m_retired) {
            if (r.load(std::memory_order_acquire) != nullptr) continue;
            if (T* next = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
                r.store(m_active, std::memory_order_release);
                m_active = next;
            }
            break;
        }
        return m_active;
    }

    // Audio side: the active object without taking a new one.
    T* active() const { return m_active; }

private:
    std::atomic<T*> m_pending{nullptr};
    // Each publish empties the slots and each take fills at most one, so four never run out.
    std::atomic<T*> m_retired[4] = {};
    T* m_active = nullptr;
};

} // namespace Designer
