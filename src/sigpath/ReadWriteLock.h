#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ov::sigpath {

// One writer or many readers, in the manner of juce::ReadWriteLock: re-entrant for readers and
// for the writer, a writer may also read, a lone reader may become the writer, and waiting
// writers go before new readers. Built on the standard primitives so that the thread checker
// sees every hand-over.
class ReadWriteLock {
public:
    void enterRead() const {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait(l, [this] { return tryReadLocked(); });
    }
    bool tryEnterRead() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return tryReadLocked();
    }
    void exitRead() const {
        std::lock_guard<std::mutex> l(m_mutex);
        const auto id = std::this_thread::get_id();
        for (size_t i = 0; i < m_readers.size(); ++i)
            if (m_readers[i].first == id) {
                if (--m_readers[i].second == 0) m_readers.erase(m_readers.begin() + long(i));
                break;
            }
        m_cv.notify_all();
    }
    void enterWrite() const {
        std::unique_lock<std::mutex> l(m_mutex);
        ++m_waitingWriters;
        m_cv.wait(l, [this] { return tryWriteLocked(); });
        --m_waitingWriters;
    }
    bool tryEnterWrite() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return tryWriteLocked();
    }
    // Whether the calling thread holds either side.
    bool held() const {
        std::lock_guard<std::mutex> l(m_mutex);
        const auto id = std::this_thread::get_id();
        if (m_writers > 0 && m_writer == id) return true;
        for (auto& r : m_readers)
            if (r.first == id) return true;
        return false;
    }
    // Whether the calling thread holds the write side.
    bool isWriter() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_writers > 0 && m_writer == std::this_thread::get_id();
    }
    void exitWrite() const {
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_writers > 0 && --m_writers == 0) m_writer = std::thread::id();
        m_cv.notify_all();
    }

private:
    bool tryReadLocked() const {
        const auto id = std::this_thread::get_id();
        for (auto& r : m_readers)
            if (r.first == id) {
                ++r.second;
                return true;
            }
        if (m_writers + m_waitingWriters == 0 || (m_writers > 0 && m_writer == id)) {
            m_readers.emplace_back(id, 1);
            return true;
        }
        return false;
    }
    bool tryWriteLocked() const {
        const auto id = std::this_thread::get_id();
        const bool alone = m_readers.empty() || (m_readers.size() == 1 && m_readers[0].first == id);
        if ((m_writers == 0 && alone) || (m_writers > 0 && m_writer == id)) {
            m_writer = id;
            ++m_writers;
            return true;
        }
        return false;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    mutable std::vector<std::pair<std::thread::id, int>> m_readers;
    mutable int m_writers = 0;
    mutable int m_waitingWriters = 0;
    mutable std::thread::id m_writer;
};

} // namespace ov::sigpath
