// Page events: delivery passes, coalescing, order and shut-down of the notify thread.
#include "MidiTestSupport.h"
#include "midi/MessageNotify.h"
#include "midi/PageNotifier.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace miditest;

namespace {
// The thread gets a reference to data and calls back into scripts under the lock, so it is
// declared last and destroyed first. Tests either call deliverPass themselves, for a pass on their
// own thread, or start the thread.
struct Notify : ::testing::Test {
    RecordingSigPath path;
    MessageNotifyData data;
    std::mutex scriptsLock;
    std::vector<std::string> scripts;
    MessageNotifyThread thread{data,
                               [this](const std::string& s) {
                                   std::lock_guard<std::mutex> g(scriptsLock);
                                   scripts.push_back(s);
                               },
                               [this] { return &path; }};
    // Takes the scripts out and leaves the list empty, so each call returns only what arrived
    // since the previous one.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> g(scriptsLock);
        return std::exchange(scripts, {});
    }
};
ov::FxIndex at(int g, int c, int i) { return ov::FxIndex{g, c, i}; }
} // namespace

TEST_F(Notify, PassOrderControlThenPanelThenLastChannel) {
    // Inserted first, yet never delivered: of the channel switches only the latest goes out, and
    // it goes last, after the control event and the panel update.
    data.insertMessage(OVMessageFactory::createMessage("switch.ch1", Json::Value()));
    data.insertMessage(OVMessageFactory::createMessage("utility.tuner", Json::Value()));
    data.insertMessage(OVMessageFactory::createMessage("switch.ch2", Json::Value()));
    data.updateParam(at(0, 0, 2), 1, 0.f);
    thread.deliverPass();
    const auto s = taken();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], "Native.onNativeNotify(\"MIDIControlTriggered\",{ behavior: \"utility.tuner\", param: null\n })");
    EXPECT_EQ(s[1].rfind("Native.onNativeNotify(\"audioProcessor.panelParamChanged\",", 0), 0u);
    EXPECT_EQ(s[2], "Native.onNativeNotify(\"MIDIControlTriggered\",{ behavior: \"switch.ch2\"})");
    // The first pass has used up all the events, so a second one sends nothing.
    thread.deliverPass();
    EXPECT_TRUE(taken().empty());
}

TEST_F(Notify, ParameterChangesAreCoalescedAndReadAtDelivery) {
    // A hundred changes of one knob become one entry. The value handed to updateParam is not sent;
    // the path is asked at delivery, so the 0.5 set after the loop counts and knob 3 arrives as
    // 0.5 + 3 = 3.5.
    for (int k = 0; k < 100; ++k) {
        path.setValue(float(k) / 100.f);
        data.updateParam(at(1, 0, 4), 3, float(k));
    }
    path.setValue(0.5f);
    data.updateParam(at(0, 1, 1), 997, 1.f); // the power switch is never listed
    data.updateParam(at(9, 0, 0), 6, 1.f);   // a pedal preset's knob 6 is left out
    data.updateParam(at(9, 0, 0), 2, 1.f);
    data.updateParam(at(2, 0, 0), 6, 1.f);
    thread.deliverPass();
    const auto s = taken();
    ASSERT_EQ(s.size(), 1u);
    const std::string prefix = "Native.onNativeNotify(\"audioProcessor.panelParamChanged\",";
    Json::Value v;
    // Cuts off the call's prefix and its closing parenthesis, which leaves the JSON argument
    // alone.
    ASSERT_TRUE(ProductHelper::readJsonString(s[0].substr(prefix.size(), s[0].size() - prefix.size() - 1), v));
    ASSERT_EQ(v.size(), 4u);
    // Map order: group, channel, index.
    EXPECT_EQ(v[0]["index"]["channel"].asInt(), 1);
    // Only the power switch of this effect changed. The effect is still listed, so that its active
    // state reaches the page, but with no parameters.
    EXPECT_EQ(v[0]["parameters"].size(), 0u);
    EXPECT_EQ(v[1]["index"]["group"].asInt(), 1);
    ASSERT_EQ(v[1]["parameters"].size(), 1u);
    EXPECT_EQ(v[1]["parameters"][0]["pid"].asInt(), 3);
    EXPECT_FLOAT_EQ(v[1]["parameters"][0]["value"].asFloat(), 3.5f);
    EXPECT_TRUE(v[1]["active"].asBool());
    // Group 2 is no pedal preset, so its knob 6 is kept; for group 9 only knob 2 remains.
    EXPECT_EQ(v[2]["parameters"][0]["pid"].asInt(), 6);
    ASSERT_EQ(v[3]["parameters"].size(), 1u);
    EXPECT_EQ(v[3]["parameters"][0]["pid"].asInt(), 2);
}

TEST_F(Notify, ThreadDeliversAndStopsPromptly) {
    thread.start();
    data.insertMessage(OVMessageFactory::createMessage("utility.tap_bpm", Json::Value()));
    // The predicate drains the list, so the tap event is gone before the channel events below are
    // counted.
    ASSERT_TRUE(ovtest::eventually([&] { return !taken().empty(); }));
    data.insertMessage(OVMessageFactory::createMessage("switch.ch1", Json::Value()));
    data.insertMessage(OVMessageFactory::createMessage("switch.ch12", Json::Value()));
    std::vector<std::string> got;
    ovtest::eventually([&] {
        got = taken();
        return !got.empty();
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("switch.ch12"), std::string::npos);
    const auto t0 = std::chrono::steady_clock::now();
    data.clear();
    EXPECT_TRUE(thread.stop(5000));
    // The 5000 ms above is only the limit for stop. Ending within a second shows that an idle
    // thread is woken and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(thread.isRunning());
}

TEST(PageNotifierTest, EventsBeforePageLoadAreLostAndLaterOnesArrive) {
    std::mutex lock;
    std::vector<std::string> scripts;
    RecordingSigPath path;
    PageNotifier page(
        [&](const std::string& s) {
            std::lock_guard<std::mutex> g(lock);
            scripts.push_back(s);
        },
        [&] { return &path; });
    // Before the page has loaded, an event is dropped and not queued, a parameter change returns
    // false, and no thread is started.
    page.insertMessage(OVMessageFactory::createMessage("utility.tuner", Json::Value()));
    EXPECT_FALSE(page.updateParam(ov::FxIndex{0, 0, 0}, 1, 0.f));
    EXPECT_FALSE(page.started());
    EXPECT_FALSE(page.acceptsEvents());
    page.onPageLoaded();
    EXPECT_TRUE(page.acceptsEvents());
    page.insertMessage(OVMessageFactory::createMessage("preset.bank+", Json::Value()));
    EXPECT_TRUE(page.started());
    std::vector<std::string> got;
    ovtest::eventually([&] {
        std::lock_guard<std::mutex> g(lock);
        got = scripts;
        return !got.empty();
    });
    // Allows time for a stray delivery of the early tuner event, which the count of one below
    // would reveal.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    page.shutdown();
    EXPECT_FALSE(page.acceptsEvents());
    // Taken only after shutdown: the script callback needs the same lock, so holding it while the
    // thread is being stopped could block both.
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("preset.bank+"), std::string::npos);
    // Shutdown is final: a later event must not start the thread again.
    page.insertMessage(OVMessageFactory::createMessage("preset.bank-", Json::Value()));
    EXPECT_FALSE(page.started());
}

// A stop during a pass with a long backlog of control events leaves at the next event instead
// of delivering the rest to a page that is going away.
TEST(NotifyBacklog, StopEndsAPassWithALongBacklog) {
    RecordingSigPath path;
    MessageNotifyData data;
    // Counted on the delivery thread and read by the test, hence atomic.
    std::atomic<int> delivered{0};
    MessageNotifyThread thread{data,
                               [&](const std::string&) {
                                   delivered.fetch_add(1);
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                               },
                               [&] { return &path; }};
    // Queued before the thread starts, so the first pass already faces the whole backlog.
    for (int i = 0; i < 5000; ++i) data.insertMessage(OVMessageFactory::createMessage("utility.tuner", Json::Value()));
    thread.start();
    // Waiting for the first delivery makes sure the stop falls inside a pass and not before it.
    ASSERT_TRUE(ovtest::eventually([&] { return delivered.load() > 0; }));
    EXPECT_TRUE(thread.stop(5000)); // the whole backlog takes about 10 s
    EXPECT_LT(delivered.load(), 5000);
}
