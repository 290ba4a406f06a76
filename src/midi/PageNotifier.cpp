/*
 * Gates page events by the page's life and passes them to a record that a notify thread works
 * from. The first event after page load starts that thread if nothing else has. Callers copy the
 * shared record pointer under the lock and use it after unlocking, so shutdown can let go of the
 * record meanwhile.
 */
#include "midi/PageNotifier.h"

namespace ov::midi {

PageNotifier::PageNotifier(MessageNotifyThread::ScriptSink sink, MessageNotifyThread::SigPathSource sigPath)
    : m_sink(std::move(sink)), m_sigPath(std::move(sigPath)) {}

PageNotifier::~PageNotifier() { shutdown(); }

void PageNotifier::onPageLoaded() {
    std::lock_guard<std::mutex> g(m_lock);
    m_pageLoaded = true;
}

void PageNotifier::initMessageNotifyThread() {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_pageLoaded || m_shutDown || m_thread) return;
    m_data = std::make_shared<MessageNotifyData>();
    // The thread receives the record by reference, so the record has to outlive it.
    m_thread = std::make_unique<MessageNotifyThread>(*m_data, m_sink, m_sigPath);
    m_thread->start();
}

void PageNotifier::insertMessage(std::shared_ptr<OVMessage> message) {
    initMessageNotifyThread();
    std::shared_ptr<MessageNotifyData> data;
    {
        std::lock_guard<std::mutex> g(m_lock);
        data = m_data;
    }
    if (data) data->insertMessage(std::move(message));
}

bool PageNotifier::updateParam(const ov::FxIndex& position, int parameter, float value) {
    initMessageNotifyThread();
    std::shared_ptr<MessageNotifyData> data;
    {
        std::lock_guard<std::mutex> g(m_lock);
        data = m_data;
    }
    if (!data) return false;
    data->updateParam(position, parameter, value);
    return true;
}

bool PageNotifier::started() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_thread != nullptr;
}

void PageNotifier::wake() {
    std::shared_ptr<MessageNotifyData> data;
    {
        std::lock_guard<std::mutex> g(m_lock);
        data = m_data;
    }
    if (data) data->signal();
}

bool PageNotifier::acceptsEvents() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pageLoaded && !m_shutDown;
}

void PageNotifier::shutdown(int timeoutMs) {
    std::unique_ptr<MessageNotifyThread> thread;
    std::shared_ptr<MessageNotifyData> data;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set in the same locked step that takes the thread away, so that no late event can start
        // a new one.
        m_shutDown = true;
        thread = std::move(m_thread);
        data = std::move(m_data);
    }
    if (!thread) return;
    data->clear();
    thread->stop(timeoutMs);
    // Locals are destroyed in reverse order, which would release data before thread; this explicit
    // reset ends the thread object while the record still exists.
    thread.reset();
    // A producer still holding the record keeps it alive until it lets go.
}

} // namespace ov::midi
