// A view asked for while a preset load holds the path waits for the load to finish.
#include "../SigPathTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(ViewStress, ViewWaitsForTheLoad) {
    sigpathtest::Rig r;
    r.add({"Test.Scale", "ZA2.JTM45"});
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> done{false};
        r.path->lock().enterWrite(); // what a preset load holds
        std::thread viewer([&] {
            const Json::Value v = r.path->SerializeApToJson(r.at(0, 0, 0));
            const Json::Value t = r.path->SerializeToToggleFxJson();
            EXPECT_TRUE(v.isObject());
            EXPECT_EQ(t.size(), 2u);
            done.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(done.load());
        r.path->lock().exitWrite();
        viewer.join();
        EXPECT_TRUE(done.load());
    }
}
