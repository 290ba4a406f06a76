// The page's device commands and events against the simulated device.
#include "SimulatedKest.h"
#include "midi/device/KestNativeCommandHandler.h"

#include <gtest/gtest.h>

using namespace kesttest;

namespace {
// The handler keeps a reference to the manager and is declared after it, so it is destroyed first.
// Scripts that would go to the page are collected in a list instead.
struct KestCommands : ::testing::Test {
    SimulatedKest* sim = nullptr;
    std::unique_ptr<KestManager> kest;
    std::vector<std::string> scripts;
    std::unique_ptr<KestNativeCommandHandler> h;
    void SetUp() override {
        ovsysex::resetSequence();
        auto ports = std::make_unique<SimulatedKest>();
        sim = ports.get();
        kest = std::make_unique<KestManager>(std::move(ports));
        h = std::make_unique<KestNativeCommandHandler>(*kest, [this](const std::string& s) { scripts.push_back(s); });
    }
    // Expects the command to be known and returns its result; a test for an unknown command has to
    // call processCommand directly.
    Json::Value run(const std::string& cmd, const Json::Value& p = Json::Value()) {
        Json::Value r;
        EXPECT_TRUE(h->processCommand(cmd, p, r));
        return r;
    }
};
} // namespace

TEST_F(KestCommands, PlugInTellsThePageAndConnectStateFollows) {
    EXPECT_FALSE(run("GetConnectState").asBool());
    sim->plugged = true;
    kest->connection().discoveryStep();
    // The second step finds nothing new, so the page is still told once.
    kest->connection().discoveryStep();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], "Native.onNativeNotify(\"Kest.OnConnected\",{\n\t\"connectState\" : true\n}\n)");
    EXPECT_TRUE(run("GetConnectState").asBool());
    EXPECT_FALSE(run("ForceUseKestAudioDevice").asBool());
    EXPECT_EQ(h->commandNames().size(), 15u);
}

TEST_F(KestCommands, SetsAndGetsReachTheDeviceAndReportsReachThePage) {
    sim->plugged = true;
    kest->connection().discoveryStep();
    scripts.clear();
    run("SetInputGain", Json::Value(100));
    ASSERT_EQ(sim->received.size(), 1u);
    EXPECT_EQ(sim->received[0].category(), 0);
    EXPECT_EQ(sim->received[0].value(), 100);
    EXPECT_TRUE(scripts.empty()); // nothing until the device reports
    // The simulator stores the new gain and queues a reply and a change report. It is the report
    // that becomes a script, so the page shows what the device holds and not what was asked for.
    sim->deliver();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("\"inputGain\" : 100"), std::string::npos);
    scripts.clear();
    run("RequestFirmwareVersion");
    sim->reportText(ovsysex::kFirmwareVersion, "2.0.1");
    sim->deliver();
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(scripts.back().find("\"firmwareVersion\" : \"2.0.1\""), std::string::npos);
    // This command takes no value from the page, yet it goes out as a set (0x10), on category 1.
    run("InitAutoGain");
    EXPECT_EQ(sim->received.back().category(), 1);
    EXPECT_EQ(sim->received.back().type(), 0x10);
}

TEST_F(KestCommands, BadSetValuesSendNothing) {
    sim->plugged = true;
    kest->connection().discoveryStep();
    Json::Value obj(Json::objectValue);
    // Two numbers outside 0 to 127, then text, a fraction, a boolean and an object: none may be
    // turned into a number and sent.
    for (const Json::Value& v : {Json::Value(300), Json::Value("x"), Json::Value(-1), Json::Value(2.5), Json::Value(true), obj})
        run("SetInputGain", v);
    EXPECT_TRUE(sim->received.empty());
    run("SetOutputVolume", Json::Value()); // null reads as 0
    ASSERT_EQ(sim->received.size(), 1u);
    EXPECT_EQ(sim->received[0].value(), 0);
    // The 7 is a marker: an unknown command returns false and must leave the result untouched.
    Json::Value r(7);
    EXPECT_FALSE(h->processCommand("Nope", Json::Value(), r));
    EXPECT_EQ(r.asInt(), 7);
}

TEST_F(KestCommands, HandlerLeavesTheLinkWhenDestroyed) {
    sim->plugged = true;
    // The handler listens for connections and for commands. Its destructor must take it off both,
    // or the plug-in and the report below would call a destroyed object.
    h.reset();
    kest->connection().discoveryStep();
    sim->report(ovsysex::kOutputVolume, 85);
    sim->deliver();
    EXPECT_TRUE(scripts.empty());
}
