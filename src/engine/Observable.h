#pragma once
#include "engine/EngineLog.h"

#include <mutex>
#include <set>
#include <vector>

// A plain (non-recursive) mutex held by pointer-stable objects.
class CppLock {
public:
    CppLock() = default;
    virtual ~CppLock() = default;
    CppLock(const CppLock&) = delete;
    CppLock& operator=(const CppLock&) = delete;
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    std::mutex& native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

class IObserver {
public:
    virtual void BeforeObserverableDie() {}
    virtual ~IObserver() = default;
};

// Observer pointers, no duplicates, visited in pointer order. No lock of its own.
template <class T>
class Observable {
public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() {
        auto copy = m_observers;
        for (T* o : copy) o->BeforeObserverableDie();
    }
    void AddObserver(T* o) { if (o) m_observers.insert(o); }
    void RemoveObserver(T* o) { m_observers.erase(o); }
    const std::set<T*>& observers() const { return m_observers; }

protected:
    std::set<T*> m_observers;
};

template <class T>
class IVectorObserver : public IObserver {
public:
    virtual void WillInsertEntry(int, T) {}
    virtual void EntryReplaced(int, T) {}
    virtual void EntryInserted(int, T) = 0;
    virtual void EntryRemoved(int, T) = 0;
    virtual void EntriesExchanged(int, int) {}
};

namespace ov::detail {
template <class T> inline void deleteItem(T* p) { delete p; }
template <class T> inline void deleteItem(T) {}
} // namespace ov::detail

// A vector whose edits run under its lock and are announced to its observers. Indexes are
// checked: an edit with an index out of range is refused (false) and logged.
template <class T>
class ObservableVector : public Observable<IVectorObserver<T>> {
public:
    ObservableVector() = default;
    ~ObservableVector() override = default;

    // An item the vector owns is deleted after the lock is released: the audio thread takes this
    // lock every block and must not wait for a destructor.
    virtual bool Replace(int index, const T& x) {
        T old{};
        {
            std::lock_guard<CppLock> g(lock);
            if (index < 0 || index >= int(items.size())) return refuse("Replace", index);
            old = items[size_t(index)];
            items[size_t(index)] = x;
            for (auto* o : this->m_observers) o->EntryReplaced(index, x);
        }
        if (ownsItems && old && old != x) ov::detail::deleteItem(old);
        return true;
    }
    virtual bool Insert(int index, const T& x) {
        std::lock_guard<CppLock> g(lock);
        if (index < 0 || index > int(items.size())) return refuse("Insert", index);
        for (auto* o : this->m_observers) o->WillInsertEntry(index, x);
        items.insert(items.begin() + index, x);
        for (auto* o : this->m_observers) o->EntryInserted(index, x);
        return true;
    }
    virtual bool Remove(int index) {
        T item{};
        {
            std::lock_guard<CppLock> g(lock);
            if (index < 0 || index >= int(items.size())) return refuse("Remove", index);
            item = items[size_t(index)];
            items.erase(items.begin() + index);
            for (auto* o : this->m_observers) o->EntryRemoved(index, item);
        }
        if (ownsItems && item) ov::detail::deleteItem(item);
        return true;
    }
    virtual bool Exchange(int a, int b) {
        if (a == b) return true;
        std::lock_guard<CppLock> g(lock);
        return exchangeLocked(a, b);
    }
    virtual bool PushBack(const T& x) { return Insert(int(size()), x); }

    // Item count; an edit made on the editing thread is the only writer.
    size_t size() const { return items.size(); }
    T at(int i) const { return (i >= 0 && i < int(items.size())) ? items[size_t(i)] : T{}; }

    CppLock lock;
    std::vector<T> items;
    bool ownsItems = false;

protected:
    // The swap and its notification; the caller holds the lock.
    bool exchangeLocked(int a, int b) {
        const int n = int(items.size());
        if (a < 0 || b < 0 || a >= n || b >= n) return refuse("Exchange", a < 0 || a >= n ? a : b);
        if (a == b) return true;
        std::swap(items[size_t(a)], items[size_t(b)]);
        for (auto* o : this->m_observers) o->EntriesExchanged(a, b);
        return true;
    }
    bool refuse(const char* what, int index) {
        OV_ENGINE_LOG(2, "ObservableVector::%s error, index %d out of range (size %d)", what, index,
                      int(items.size()));
        return false;
    }
};
