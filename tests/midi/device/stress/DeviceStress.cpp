// The device's input thread (reports, replies, acknowledgements) against the message thread
// (requests, sets, polls, reconnections and listener changes).
#include "midi/device/Kest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
// Ports whose input is fed by a thread of the test; thread-safe throughout.
class ThreadedPorts : public IDevicePorts {
public:
    struct In : IDeviceMidiInput {
        ThreadedPorts& p;
        explicit In(ThreadedPorts& ports) : p(ports) {}
        // Stopping here keeps active from pointing at a destroyed input.
        ~In() override { stop(); }
        void start() override {
            std::lock_guard<std::mutex> g(p.lock);
            p.active = this;
        }
        void stop() override {
            std::lock_guard<std::mutex> g(p.lock); // waits for a callback in flight
            // When ports are reopened, a new input may have started before the old one goes away;
            // the old one must not switch it off.
            if (p.active == this) p.active = nullptr;
        }
    };
    struct Out : IDeviceMidiOutput {
        // Counted without the lock. An acknowledgement is sent from inside feed(), which holds the
        // lock, so locking here would deadlock.
        std::atomic<int>& sent;
        explicit Out(std::atomic<int>& s) : sent(s) {}
        void send(const uint8_t*, size_t) override { sent.fetch_add(1); }
    };
    std::vector<std::string> audioInputNames() override { return {"Orvane Kest"}; }
    std::vector<std::string> audioOutputNames() override { return {"Orvane Kest"}; }
    std::vector<std::string> midiInputNames() override { return names(); }
    std::vector<std::string> midiOutputNames() override { return names(); }
    std::unique_ptr<IDeviceMidiInput> openInput(int, IMidiByteReceiver* r) override {
        std::lock_guard<std::mutex> g(lock);
        receiver = r;
        return std::make_unique<In>(*this);
    }
    std::unique_ptr<IDeviceMidiOutput> openOutput(int) override { return std::make_unique<Out>(sent); }
    // The device thread: one packet to whichever input is started.
    void feed(const ovsysex::MessagePacket& p) {
        // Held during the whole callback, so stop() cannot return while the receiver is still
        // running. The receiver must therefore not call back into the methods that lock.
        std::lock_guard<std::mutex> g(lock);
        if (active && receiver) receiver->handleIncomingMidi(p.bytes.data(), p.bytes.size());
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> n(size_t(shift), "other");
        n.push_back("Orvane Kest");
        return n;
    }
    std::mutex lock;
    In* active = nullptr;
    IMidiByteReceiver* receiver = nullptr;
    int shift = 0;
    std::atomic<int> sent{0};
};

// Atomic because the device thread adds to it while the test thread reads it.
struct Counter : KestCommandListener {
    std::atomic<int> n{0};
    void onReceiveKestCommand(const std::string&, const int&) override { n.fetch_add(1); }
    void onReceiveKestCommand(const std::string&, const std::string&) override { n.fetch_add(1); }
};
} // namespace

TEST(DeviceStress, InputThreadAgainstTheMessageThread) {
    auto owned = std::make_unique<ThreadedPorts>();
    // The manager owns the ports from the next line on, so this reference holds as long as kest
    // does.
    ThreadedPorts& ports = *owned;
    KestManager kest(std::move(owned));
    Counter counter;
    kest.commands().setListener(&counter);
    kest.connection().discoveryStep();
    std::atomic<bool> stop{false};
    std::thread device([&] {
        int k = 0;
        while (!stop.load()) {
            ovsysex::MessagePacket p;
            // Odd rounds send a change report and even ones a packet with the reply bit. Round 9,
            // for example, is a report for category 2 with sequence 1 and value 9.
            p.bytes = {0xF0, 0x15, uint8_t(k % 7), uint8_t(k % 2 ? 0x50 : 0x30), 0, 1, uint8_t(k % 8), uint8_t(k % 128)};
            p.bytes[23] = 0xF7;
            ovsysex::sealChecksum(p);
            ports.feed(p);
            ++k;
        }
    });
    int replies = 0;
    for (int k = 0; k < 3000; ++k) {
        OVMessageCallbackObj a;
        a.onReply = [&replies] { ++replies; };
        kest.commands().sysex().SendMessage(ovsysex::makeRequest(ovsysex::kTone, ovsysex::nextSequence()), a);
        kest.commands().SetDeviceValue(ovsysex::kBrightness, k % 128);
        kest.commands().sysex().poll();
        if (k % 100 == 0) {
            {
                // names() reads shift on the same lock. The block ends before discoveryStep(),
                // which lists and opens ports and so takes this lock again; a std::mutex must not
                // be locked twice by one thread.
                std::lock_guard<std::mutex> g(ports.lock);
                ports.shift = (ports.shift + 1) % 3;
            }
            kest.connection().discoveryStep(); // reopens at the new position
        }
        // Takes the listener away at 0, 500, 1000 and so on, and puts it back at 250, 750 and so
        // on, while reports keep coming in.
        if (k % 250 == 0) kest.commands().setListener(k % 500 ? &counter : nullptr);
    }
    kest.commands().setListener(&counter);
    // The loop may finish before the device thread has delivered a report to a listener, so up to
    // about two seconds are allowed for the first one.
    for (int i = 0; i < 2000 && counter.n.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    // The thread uses ports and stop by reference, so it must end before they go out of scope.
    device.join();
    // Each round sends a request and a set, about 6000 packets without acknowledgements. How the
    // threads interleave is not fixed, so the checks are loose lower bounds.
    EXPECT_GT(ports.sent.load(), 3000);
    EXPECT_GT(replies + counter.n.load(), 0);
}
