// Device link against the simulated device: packets, sequences, replies and time-outs, change
// reports and acknowledgements, malformed input, discovery, plugging and unplugging.
#include "SimulatedKest.h"
#include "midi/device/Kest.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace kesttest;

namespace {
// Keeps reports in the order they arrive, so a test can compare whole sequences, including how
// often the connection state was told.
struct Listener : KestCommandListener, KestConnectionEventListener {
    std::vector<std::pair<std::string, int>> numbers;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<bool> states;
    void onReceiveKestCommand(const std::string& n, const int& v) override { numbers.push_back({n, v}); }
    void onReceiveKestCommand(const std::string& n, const std::string& t) override { texts.push_back({n, t}); }
    void onKestConnectStateChanged(bool c) override { states.push_back(c); }
};

// Runs the real manager on simulated ports and a clock that stands still until a test moves it.
// The manager owns the ports; sim is a plain pointer into it and is valid just as long as that
// manager lives.
struct Device : ::testing::Test {
    std::atomic<int64_t> clock{1000};
    SimulatedKest* sim = nullptr;
    std::unique_ptr<KestManager> kest;
    Listener listener;
    void SetUp() override {
        // Sequence numbers are counted outside the manager, so they would carry over from one test
        // to the next. Several tests rely on the first request getting number 0.
        ovsysex::resetSequence();
        auto ports = std::make_unique<SimulatedKest>();
        // Taken before the move below, after which ports is empty.
        sim = ports.get();
        kest = std::make_unique<KestManager>(std::move(ports), [this] { return clock.load(); });
        kest->commands().setListener(&listener);
        kest->connection().setListener(&listener);
    }
    void plugIn() {
        sim->plugged = true;
        kest->connection().discoveryStep();
    }
    OVSysexHandler& sysex() { return kest->commands().sysex(); }
};

// Builds a 24-byte packet from its leading bytes, with zeros up to the end byte 0xF7. It does not
// compute the checksum in byte 4: the caller passes it in or seals the packet afterwards.
std::vector<uint8_t> packet(std::initializer_list<int> head) {
    std::vector<uint8_t> b(24, 0);
    size_t i = 0;
    for (int v : head) b[i++] = uint8_t(v);
    b[23] = 0xF7;
    return b;
}
} // namespace

TEST(SysexPackets, SetAndGetBytes) {
    const auto set = bytesOf(ovsysex::makeSet(ovsysex::kInputGain, 64, 0));
    // Bytes 2 to 7 are category, type, checksum, count, sequence and value. The checksum brings
    // the sum of bytes 1 to 22 to a multiple of 0x80: 0x15 + 0x10 + 0x01 + 0x40 is 0x66, and 0x1A
    // makes it 0x80.
    std::vector<uint8_t> want = packet({0xF0, 0x15, 0x00, 0x10, 0x1A, 0x01, 0x00, 0x40});
    EXPECT_EQ(set, want);
    const auto get = bytesOf(ovsysex::makeRequest(ovsysex::kSerialNumber, 3));
    // A get carries no value, so its count is 0. Here 0x15 + 0x7D + 0x03 is 0x95, and 0x6B brings
    // it to 0x100.
    want = packet({0xF0, 0x15, 0x7D, 0x00, 0x6B, 0x00, 0x03});
    EXPECT_EQ(get, want);
    ovsysex::MessagePacket p;
    EXPECT_TRUE(ovsysex::parse(set.data(), set.size(), p));
    const auto ack = ovsysex::makeAck(p);
    EXPECT_EQ(ack.type(), 0x70); // (0x10 without the reply bit) xor 0x60
}

TEST_F(Device, NothingIsSentWithoutOpenPorts) {
    // The call returns true although nothing leaves, so its result says that the value can be
    // asked for, not that a packet was sent.
    EXPECT_TRUE(kest->commands().RequestDeviceValue(ovsysex::kTone));
    EXPECT_TRUE(sim->received.empty());
    EXPECT_FALSE(kest->connection().isConnected());
}

TEST_F(Device, PlugUnplugReplugTellsOnceEachAndReopensAtNewPositions) {
    kest->connection().discoveryStep();
    EXPECT_TRUE(listener.states.empty());
    plugIn();
    // A second step with unchanged port lists must not report the connection again.
    kest->connection().discoveryStep();
    EXPECT_EQ(listener.states, std::vector<bool>{true});
    EXPECT_TRUE(kest->connection().isConnected());
    EXPECT_TRUE(sim->started);
    EXPECT_EQ(kest->connection().midiInputIndex(), 0);

    sim->plugged = false;
    kest->connection().discoveryStep();
    kest->connection().discoveryStep();
    EXPECT_EQ(listener.states, (std::vector<bool>{true, false}));
    EXPECT_EQ(kest->connection().midiInputIndex(), -1);

    // Two other ports now come before the device in the MIDI lists, so it has to be opened at
    // index 2; reusing the old index 0 would fail in the simulator.
    sim->position = 2;
    plugIn();
    kest->connection().discoveryStep();
    EXPECT_EQ(listener.states, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(kest->connection().midiInputIndex(), 2);
    EXPECT_TRUE(kest->commands().SetDeviceValue(ovsysex::kTone, 3));
    ASSERT_EQ(sim->received.size(), 1u);
}

TEST_F(Device, DeviceIsFoundByNameOnly) {
    struct Case {
        const char* audio;
        const char* midi;
        bool midiPresent;
        bool connects;
    };
    const Case cases[] = {
        {"Orvane USB Audio Device (2)", "Orvane Kest", true, true},
        {"Orvane USB Audio Device (2)", "Orvane Kest", false, false}, // audio without its MIDI port
        {"Orvane Kest", "ORVANE KEST", true, true},                    // case is ignored
        {"Orvane Kest", "Orvane Kest MIDI 1", true, false},            // MIDI names must be equal
        {"Orvane Kestrel", "Orvane Kest", true, false},                // whole words only
    };
    for (const Case& c : cases) {
        // Gives each case a fresh manager and simulator. The listener belongs to the fixture and
        // is not replaced, which is why its states are cleared at the end of the loop.
        SetUp();
        sim->audioName = c.audio;
        sim->midiName = c.midi;
        sim->midiPresent = c.midiPresent;
        plugIn();
        SCOPED_TRACE(c.audio);
        EXPECT_EQ(kest->connection().isConnected(), c.connects);
        EXPECT_EQ(listener.states.size(), c.connects ? 1u : 0u);
        listener.states.clear();
    }
}

TEST_F(Device, FailedOpenIsNotConnectedAndIsRetried) {
    // Only the output refuses to open. One working direction is not a connection, so nothing is
    // reported, and the next discovery step tries again although the port lists are the same.
    sim->failOutputOpen = true;
    plugIn();
    EXPECT_FALSE(kest->connection().isConnected());
    EXPECT_TRUE(listener.states.empty());
    EXPECT_FALSE(sysex().portsOpen());
    sim->failOutputOpen = false;
    kest->connection().discoveryStep();
    EXPECT_TRUE(kest->connection().isConnected());
    EXPECT_EQ(listener.states, std::vector<bool>{true});
}

TEST_F(Device, NineRequestsWrapTheSequenceAndTheNinthReplacesTheFirst) {
    plugIn();
    sim->silent = true;
    int timeouts = 0;
    for (int i = 0; i < 9; ++i) {
        OVMessageCallbackObj a;
        // The first request adds 1 and the others add 100, so a total of exactly 1 proves that the
        // first one timed out and no other did.
        a.onTimeout = [&timeouts, i] { timeouts += i == 0 ? 1 : 100; };
        sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
    }
    ASSERT_EQ(sim->received.size(), 9u);
    // Sequence numbers run from 0 to 7, so the ninth request gets 0 again. The first request still
    // waits under that number; it is timed out to make room, which leaves eight pending.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(sim->received[size_t(i)].sequence(), i % 8);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(sysex().pendingCount(), 8u);
}

TEST_F(Device, RepliesMatchOnTheMessageThreadAndTimeOutsFireOnce) {
    plugIn();
    int replies = 0, timeouts = 0;
    OVMessageCallbackObj a;
    a.onReply = [&] { ++replies; };
    a.onTimeout = [&] { ++timeouts; };
    // The simulator queues two packets for this request: the reply, which is matched by sequence
    // number, and a change report with the stored tone value 64, which reaches the listener.
    sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
    sim->deliver();
    EXPECT_EQ(replies, 0); // matched on the next poll, not on the MIDI thread
    sysex().poll();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(listener.numbers, (std::vector<std::pair<std::string, int>>{{"tone", 64}}));

    sim->silent = true;
    sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
    // The request went out at 1000, so at 3499 it is still waiting and at 3500, after 2500 ms, it
    // has timed out. The second poll at 3500 shows that the callback is not repeated.
    clock += 2499;
    sysex().poll();
    EXPECT_EQ(timeouts, 0);
    clock += 1;
    sysex().poll();
    sysex().poll();
    EXPECT_EQ(timeouts, 1);
    // A reply for a sequence nobody waits for is ignored.
    auto stray = ovsysex::makeRequest(ovsysex::kTone, 6);
    // Type 0x20 is a get with the reply bit set. The type counts towards the checksum, so the
    // packet must be sealed again or it would be rejected as malformed and the test would prove
    // nothing.
    stray.bytes[3] = 0x20;
    ovsysex::sealChecksum(stray);
    sim->emit(bytesOf(stray));
    sim->deliver();
    sysex().poll();
    EXPECT_EQ(replies, 1);
}

TEST_F(Device, ChangeReportReachesTheListenerAndIsAcknowledged) {
    plugIn();
    sim->report(ovsysex::kOutputVolume, 85, 5);
    sim->deliver();
    // No poll was needed: change reports go to the listener during delivery, unlike replies, which
    // wait for the next poll.
    EXPECT_EQ(listener.numbers, (std::vector<std::pair<std::string, int>>{{"outputVolume", 85}}));
    ASSERT_EQ(sim->acks.size(), 1u);
    // The acknowledgement type is the report type xor 0x60, so 0x50 gives 0x30. It repeats the
    // category and sequence of the report and carries no values.
    EXPECT_EQ(sim->acks[0].type(), 0x30);
    EXPECT_EQ(sim->acks[0].count(), 0);
    EXPECT_EQ(sim->acks[0].sequence(), 5);
    EXPECT_EQ(sim->acks[0].category(), 5);
    // A device get (0x40) is acknowledged with 0x20 but not decoded.
    auto get = packet({0xF0, 0x15, 0x02, 0x40, 0, 0, 1});
    ovsysex::MessagePacket p;
    std::copy(get.begin(), get.end(), p.bytes.begin());
    // packet() left the checksum at zero, so without this the get would be dropped before it could
    // be acknowledged.
    ovsysex::sealChecksum(p);
    sim->emit(bytesOf(p));
    sim->deliver();
    EXPECT_EQ(listener.numbers.size(), 1u);
    ASSERT_EQ(sim->acks.size(), 2u);
    EXPECT_EQ(sim->acks[1].type(), 0x20);
}

TEST_F(Device, MalformedPacketsAreNeitherDecodedNorAcknowledged) {
    plugIn();
    ovsysex::MessagePacket p;
    // A valid report of output volume 85. The variants below are made from it, so whatever keeps
    // them from being decoded comes from the change made to each.
    p.bytes = {0xF0, 0x15, 0x05, 0x50, 0, 1, 2, 85};
    p.bytes[23] = 0xF7;
    ovsysex::sealChecksum(p);
    auto good = bytesOf(p);
    auto shortOne = std::vector<uint8_t>(good.begin(), good.begin() + 23);
    auto badEnd = good;
    badEnd[23] = 0xF6;
    auto badSum = good;
    badSum[4] ^= 1;
    auto foreign = good;
    foreign[1] = 0x16;
    auto highBit = good;
    // Data bytes inside a SysEx message have seven bits; 0x85 has the eighth set.
    highBit[7] = 0x85;
    for (const auto& b : {shortOne, badEnd, badSum, foreign, highBit}) sim->emit(b);
    // An ordinary note-on shares the input with the device packets and must be ignored too.
    sim->emit({0x90, 60, 100});
    sim->deliver();
    EXPECT_TRUE(listener.numbers.empty());
    EXPECT_TRUE(sim->acks.empty());
}

TEST_F(Device, TextReportsAreCutToThePacket) {
    plugIn();
    sim->reportText(ovsysex::kFirmwareVersion, "1.2.3");
    // The packet claims 127 characters but has room for 16, in bytes 7 to 22. The reader must stop
    // there and not trust the count, or it would run past the packet.
    sim->reportText(ovsysex::kSerialNumber, "ABCDEFGHIJKLMNOP", 127);
    sim->deliver();
    ASSERT_EQ(listener.texts.size(), 2u);
    EXPECT_EQ(listener.texts[0], (std::pair<std::string, std::string>{"firmwareVersion", "1.2.3"}));
    EXPECT_EQ(listener.texts[1].second, "ABCDEFGHIJKLMNOP");
}

TEST_F(Device, SetValuesOutsideSevenBitsAreRefused) {
    plugIn();
    EXPECT_FALSE(kest->commands().SetDeviceValue(ovsysex::kInputGain, 300));
    EXPECT_FALSE(kest->commands().SetDeviceValue(ovsysex::kInputGain, -1));
    // The serial number cannot be set and the custom knob cannot be requested. Such calls return
    // false before a packet is built, as do values outside 0 to 127.
    EXPECT_FALSE(kest->commands().SetDeviceValue(ovsysex::kSerialNumber, 3));
    EXPECT_FALSE(kest->commands().RequestDeviceValue(ovsysex::kCustomKnob));
    EXPECT_TRUE(sim->received.empty());
    EXPECT_TRUE(kest->commands().SetDeviceValue(ovsysex::kInputGain, 127));
    ASSERT_EQ(sim->received.size(), 1u);
    EXPECT_EQ(sim->received[0].value(), 127);
}

TEST_F(Device, PendingRequestsTimeOutAtOnceWhenThePortsReopen) {
    plugIn();
    sim->silent = true;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        OVMessageCallbackObj a;
        a.onTimeout = [&order, i] { order.push_back(i); };
        sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
    }
    // Moving the device forces the ports to be reopened. Its answers can no longer arrive, so
    // waiting requests are timed out during the step, in the order they were sent and without the
    // clock moving.
    sim->position = 1;
    kest->connection().discoveryStep();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sysex().pendingCount(), 0u);
    EXPECT_TRUE(kest->connection().isConnected());
}

TEST_F(Device, ARequestThatTimedOutDoesNotTimeOutAgainWhenThePortsReopen) {
    plugIn();
    sim->silent = true;
    int timeouts = 0;
    OVMessageCallbackObj a;
    a.onTimeout = [&] { ++timeouts; };
    sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
    // Exactly the limit already counts as expired. The request then leaves the pending list, so
    // reopening the ports finds nothing to call back.
    clock += OVSysexHandler::kTimeoutMs;
    sysex().poll();
    ASSERT_EQ(timeouts, 1);
    sim->position = 1;
    kest->connection().discoveryStep();
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(sysex().pendingCount(), 0u);
}

TEST_F(Device, AReplyQueuedBeforeARequestWasSentDoesNotAnswerIt) {
    plugIn();
    sim->silent = true;
    // Sequence 0 is also the number the request below will get, so the number alone cannot tell
    // this old reply from a true one. Replies that were queued before the request was sent must be
    // discarded.
    auto stray = ovsysex::makeRequest(ovsysex::kTone, 0);
    stray.bytes[3] = 0x20;
    ovsysex::sealChecksum(stray);
    sim->emit(bytesOf(stray));
    sim->deliver();
    int replies = 0, timeouts = 0;
    OVMessageCallbackObj a;
    a.onReply = [&] { ++replies; };
    a.onTimeout = [&] { ++timeouts; };
    sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
    sysex().poll();
    EXPECT_EQ(replies, 0);
    clock += OVSysexHandler::kTimeoutMs;
    sysex().poll();
    EXPECT_EQ(timeouts, 1);
}
