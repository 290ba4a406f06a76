/*
 * Collects page events from other threads and delivers them from one thread in batches. Producers
 * fill the queue or the parameter map under the data lock, then set the woken flag. The run loop
 * waits for that flag, swaps both containers out and evaluates the scripts with no lock held.
 */
#include "plugin/editor/MessageNotify.h"

#include <json/json.h>

#include <vector>

#include "platform/webhost/IWebview.h"

void MessageNotifyData::wake() {
  {
    std::lock_guard<std::mutex> g(wakeLock);
    woken = true;
  }
  wakeCv.notify_all();
}

void MessageNotifyData::push(std::shared_ptr<OVMessage> m) {
  std::lock_guard<std::recursive_mutex> g(lock);
  queue.push_back(std::move(m));
  wake();
}

void MessageNotifyData::updateParam(int fx, int param, float value) {
  std::lock_guard<std::recursive_mutex> g(lock);
  // Values 0.2 then 0.5 for one key before a delivery leave a single entry, 0.5.
  params[{fx, param}] = value;
  wake();
}

void MessageNotifyData::clear() {
  std::lock_guard<std::recursive_mutex> g(lock);
  queue.clear();
  params.clear();
}

MessageNotifyThread::MessageNotifyThread(MessageNotifyData& data, IWebview& view)
    : juce::Thread("MessageNotifyThread"), data_(data), view_(view) {}

void MessageNotifyThread::run() {
  while (running && !threadShouldExit()) {
    {
      std::unique_lock<std::mutex> lk(data_.wakeLock);
      data_.wakeCv.wait_for(lk, std::chrono::milliseconds(100), [this] { return data_.woken || !running; });
      // Cleared before the swap, so an event pushed later sets it again and the next wait returns
      // at once.
      data_.woken = false;
    }
    if (!running) break;
    std::deque<std::shared_ptr<OVMessage>> msgs;
    std::map<std::pair<int, int>, float> params;
    {
      std::lock_guard<std::recursive_mutex> g(data_.lock);
      msgs.swap(data_.queue);
      params.swap(data_.params);
    }
    // Messages go first, so a batch's parameter changes follow them even if raised earlier.
    for (auto& m : msgs)
      if (m) view_.evaluateScript(m->script());
    if (!params.empty()) {
      Json::Value list(Json::arrayValue);
      for (const auto& [k, v] : params) {
        Json::Value e;
        e["fxIndex"] = k.first;
        e["paramIndex"] = k.second;
        e["value"] = v;
        list.append(e);
      }
      Json::StreamWriterBuilder w;
      w["indentation"] = "";
      view_.evaluateScript("Native.onNativeNotify(\"audioProcessor.panelParamChanged\"," + Json::writeString(w, list) + ")");
    }
  }
}
