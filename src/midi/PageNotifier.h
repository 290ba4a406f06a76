#pragma once
#include "midi/MessageNotify.h"
#include "midi/MidiHost.h"

#include <functional>
#include <memory>
#include <mutex>

namespace ov::midi {

// The editor's side of page events: the record and the notify thread exist only once the page
// has loaded; events before that are dropped, never delivered later. Shut down within 5000 ms.
class PageNotifier : public IMidiEditor {
public:
    PageNotifier(MessageNotifyThread::ScriptSink sink, MessageNotifyThread::SigPathSource sigPath);
    ~PageNotifier() override;

    void onPageLoaded();
    // Creates and starts the record and thread once, when the page has loaded.
    void initMessageNotifyThread();
    void insertMessage(std::shared_ptr<OVMessage> message) override;
    // Records a parameter change for the page; false (nothing recorded) before the page loaded.
    bool updateParam(const ov::FxIndex& position, int parameter, float value);
    bool started() const;
    // Signals the thread, which then runs its next pass; nothing before it exists.
    void wake();
    // True from page load until shutdown.
    bool acceptsEvents() const override;
    // Stops the thread (within the limit) and destroys the record; later events are dropped.
    void shutdown(int timeoutMs = 5000);

private:
    MessageNotifyThread::ScriptSink m_sink;
    MessageNotifyThread::SigPathSource m_sigPath;
    mutable std::mutex m_lock;
    bool m_pageLoaded = false;
    bool m_shutDown = false;
    std::shared_ptr<MessageNotifyData> m_data;
    std::unique_ptr<MessageNotifyThread> m_thread;
};

} // namespace ov::midi
