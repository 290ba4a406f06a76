// Processor graph: serial and parallel groups, system parameters, child lists.
#include "EngineTestSupport.h"

#include "engine/CFxs.h"

#include <gtest/gtest.h>

using namespace ov::audioprocessor;
using enginetest::Block;
using enginetest::ScaleProcessor;

namespace {

// A child with processes set to false returns false and writes nothing, which makes it transparent
// to its group.
struct Child {
    float factor;
    bool processes;
};

struct GroupCase {
    const char* name;
    bool parallel;
    bool active;
    std::vector<Child> children;
    bool expectProcessed;
    float expectGain; // output / input when processed
};

// Writes each notice as its kind and index, so one vector comparison checks kinds, positions and
// order. "x02" means that items 0 and 2 changed places.
class CountingObserver : public IVectorObserver<AudioProcessor*> {
public:
    void EntryInserted(int a, AudioProcessor*) override { events.push_back("ins" + std::to_string(a)); }
    void EntryRemoved(int a, AudioProcessor*) override { events.push_back("rem" + std::to_string(a)); }
    void EntriesExchanged(int a, int b) override { events.push_back("x" + std::to_string(a) + std::to_string(b)); }
    void EntryReplaced(int a, AudioProcessor*) override { events.push_back("rep" + std::to_string(a)); }
    std::vector<std::string> events;
};

// Adds only a name, so the parallel cases run the base group's own processing.
class TestParallel : public ParallelAudioProcessorGroup {
public:
    std::string name() const override { return "Test parallel"; }
};

// Marks its deletion so that ownership can be checked.
class Tracked : public ScaleProcessor {
public:
    explicit Tracked(bool* flag) : ScaleProcessor(1.f), deleted(flag) {}
    ~Tracked() override { *deleted = true; }
    bool* deleted;
};

} // namespace

// Serial gains multiply (2 x 3 = 6) and parallel ones add (2 + 3 = 5). A transparent child is
// skipped: in series the next child gets the signal unchanged, 2 x 5 = 10, and in parallel it adds
// nothing, not even its dry input, which would make 3.5 out of 2.5.
TEST(ProcessorGroups, SerialMultipliesParallelSums) {
    const std::vector<GroupCase> cases = {
        {"serial two", false, true, {{2.f, true}, {3.f, true}}, true, 6.f},
        {"serial three (no final copy)", false, true, {{2.f, true}, {3.f, true}, {0.5f, true}}, true, 3.f},
        {"serial with a transparent child", false, true, {{2.f, true}, {9.f, false}, {5.f, true}}, true, 10.f},
        {"serial all transparent", false, true, {{2.f, false}, {3.f, false}}, false, 0.f},
        {"serial empty", false, true, {}, false, 0.f},
        {"serial inactive", false, false, {{2.f, true}}, false, 0.f},
        {"parallel two", true, true, {{2.f, true}, {3.f, true}}, true, 5.f},
        {"parallel with a transparent child", true, true, {{2.f, true}, {7.f, false}, {0.5f, true}}, true, 2.5f},
        {"parallel empty", true, true, {}, false, 0.f},
        {"parallel inactive", true, false, {{2.f, true}}, false, 0.f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::unique_ptr<AudioProcessorGroup> g;
        if (tc.parallel) g = std::make_unique<TestParallel>();
        else g = std::make_unique<CFxs>();
        std::vector<std::unique_ptr<ScaleProcessor>> kids;
        for (const auto& c : tc.children) {
            kids.push_back(std::make_unique<ScaleProcessor>(c.factor, c.processes));
            g->PushBack(kids.back().get());
        }
        if (tc.active) g->Activate();
        Block b(64);
        b.fill(0, 1.f);
        // The channels get different values so that mixed-up channels show, and the check at
        // sample 63 covers the end of the block.
        b.fill(1, -2.f);
        // 123 is none of the expected results, so it shows whether a group that returns false left
        // the output alone.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.n; ++i) b.out[c][i] = 123.f;
        auto p = b.param();
        EXPECT_EQ(g->Process(&p), tc.expectProcessed);
        if (tc.expectProcessed) {
            EXPECT_FLOAT_EQ(b.out[0][10], tc.expectGain);
            EXPECT_FLOAT_EQ(b.out[1][63], -2.f * tc.expectGain);
        } else {
            EXPECT_FLOAT_EQ(b.out[0][10], 123.f); // untouched
        }
    }
}

// The first child doubles 1 to 2 on one channel; the second copies it to channel 1 and sets the
// count to 2. The caller's own ProcessParam must show that count, or the new channel would go
// unnoticed.
TEST(ProcessorGroups, MonoChildRaisesCallerToStereo) {
    CFxs g;
    g.Activate();
    ScaleProcessor a(2.f), b(1.f);
    b.raiseToStereo = true;
    g.PushBack(&a);
    g.PushBack(&b);
    Block blk(16, 1);
    blk.fill(0, 1.f);
    auto p = blk.param();
    ASSERT_TRUE(g.Process(&p));
    EXPECT_EQ(p.channels, 2);
    EXPECT_FLOAT_EQ(blk.out[1][3], 2.f);
}

TEST(ProcessorGroups, GroupInputIsTheGroupsOwnInput) {
    class Peek : public ScaleProcessor {
    public:
        Peek() : ScaleProcessor(3.f) {}
        bool Process(ProcessParam* p) override {
            // -1 marks a missing groupInput, which no sample in this test could be mistaken for.
            seen = p->groupInput ? p->groupInput[0][0] : -1.f;
            return ScaleProcessor::Process(p);
        }
        float seen = 0.f;
    };
    CFxs g;
    g.Activate();
    Peek a, b;
    g.PushBack(&a);
    g.PushBack(&b);
    Block blk(8);
    blk.fill(0, 0.5f);
    auto p = blk.param();
    g.Process(&p);
    EXPECT_FLOAT_EQ(a.seen, 0.5f);
    // The second child's direct input is already 1.5, yet groupInput still shows the 0.5 that
    // entered the group. The output is 0.5 x 3 x 3 = 4.5.
    EXPECT_FLOAT_EQ(b.seen, 0.5f);
    EXPECT_FLOAT_EQ(blk.out[0][0], 4.5f);
}

TEST(SystemParams, TempoAndRateReachChildrenBlockSizeAloneDoesNot) {
    CFxs outer;
    CFxs* inner = new CFxs();
    ScaleProcessor leaf(1.f), top(1.f);
    outer.PushBack(&top);
    outer.PushBack(inner);
    inner->PushBack(&leaf);

    SystemParam p;
    p.bpm = 30; // counts as 40, which differs from 120
    outer.onSystemParamChanged(p);
    EXPECT_EQ(leaf.paramCalls, 1);
    EXPECT_EQ(leaf.lastFlags, kTempoChanged);
    p.bpm = 35; // still 40: no change
    outer.onSystemParamChanged(p);
    EXPECT_EQ(leaf.paramCalls, 1);
    EXPECT_EQ(top.paramCalls, 1);

    p.bufferSize = 512; // carried, never compared
    outer.onSystemParamChanged(p);
    EXPECT_EQ(leaf.paramCalls, 1);

    // Two fields change in one call, and the leaf gets a single notice with both flags. The tempo
    // flag is absent because 35 still counts as 40.
    p.sampleRate = 48000;
    p.inputChannels = 1;
    outer.onSystemParamChanged(p);
    EXPECT_EQ(leaf.paramCalls, 2);
    EXPECT_EQ(leaf.lastFlags, kSampleRateChanged | kInputChannelsChanged);
    EXPECT_EQ(leaf.systemParam.sampleRate, 48000);

    // Bit 8 passed down forces a tempo notification.
    p.changeFlags = kTempoChanged;
    outer.onSystemParamChanged(p);
    EXPECT_EQ(leaf.paramCalls, 3);
    EXPECT_EQ(leaf.lastFlags, kTempoChanged);

    // A child joining a group with equal parameters is not notified; one that differs is.
    CFxs fresh;
    ScaleProcessor same(1.f), other(1.f);
    other.systemParam.sampleRate = 96000;
    fresh.PushBack(&same);
    EXPECT_EQ(same.paramCalls, 0);
    fresh.Insert(0, &other);
    EXPECT_EQ(other.paramCalls, 1);
    // The joining child takes over the group's 44100; its own 96000 does not reach the group.
    EXPECT_EQ(other.systemParam.sampleRate, 44100);
    delete inner;
}

TEST(SystemParams, BlockSizeChangeKeepsEffectState) {
    // An effect's state survives a host block-size change: parameters carry it, nothing resets.
    ASSERT_TRUE(enginetest::kTestFxRegistered);
    CFxs chain;
    chain.Activate();
    CFxMidiDeco* d = enginetest::makeDeco(L"Test.Scale");
    chain.PushBack(d);
    SystemParam p;
    chain.onSystemParamChanged(p);
    // The reset counter is shared by the whole process, so the test compares it with a starting
    // value and not with 0.
    const int before = enginetest::TestFxStats::resets.load();
    p.bufferSize = 1024;
    chain.onSystemParamChanged(p);
    Block small(32), big(1024);
    auto a = small.param();
    auto b = big.param();
    chain.Process(&a);
    chain.Process(&b);
    EXPECT_EQ(enginetest::TestFxStats::resets.load(), before);
    // The effect came from new, so ownership is switched on to let Remove delete it.
    chain.ownsItems = true;
    chain.Remove(0);
}

TEST(ObservableVector, EditsNotifyAndOwnershipDeletes) {
    CFxs g;
    CountingObserver obs;
    g.AddObserver(&obs);
    ScaleProcessor a(1.f), b(1.f), c(1.f);
    g.PushBack(&a);
    g.PushBack(&b);
    g.Insert(1, &c);
    EXPECT_TRUE(g.Exchange(1, 1)); // nobody notified
    // The qualified name calls the base class version directly, past any override in the group.
    g.ObservableVector::Exchange(0, 2);
    g.Replace(0, &a);
    // c goes in at index 1, before b, which gives the second "ins1". The exchange of 1 with itself
    // leaves no entry.
    EXPECT_EQ(obs.events, (std::vector<std::string>{"ins0", "ins1", "ins1", "x02", "rep0"}));

    bool deleted = false;
    auto* t = new Tracked(&deleted);
    g.PushBack(t);
    // Ownership comes on only now: the earlier Replace dropped b, which lives on the stack and
    // must not be deleted.
    g.ownsItems = true;
    g.Remove(3);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(obs.events.back(), "rem3");
    g.ownsItems = false;
    g.RemoveObserver(&obs);
}

// The audio thread takes the group lock every block: a removed or replaced effect's destructor
// must run after the lock is released, not while the next block waits for it.
TEST(ObservableVector, OwnedItemsAreDeletedOutsideTheLock) {
    struct LockProbe : ScaleProcessor {
        LockProbe(CppLock* l, int* free) : ScaleProcessor(1.f), lock(l), freeCount(free) {}
        ~LockProbe() override {
            // The count rises only if the group's lock can be taken at this moment. Replace and
            // Remove each delete one probe, so the test expects 2.
            if (lock->try_lock()) {
                ++*freeCount;
                lock->unlock();
            }
        }
        CppLock* lock;
        int* freeCount;
    };
    CFxs g;
    g.ownsItems = true;
    int lockFree = 0;
    g.PushBack(new LockProbe(&g.lock, &lockFree));
    g.PushBack(new LockProbe(&g.lock, &lockFree));
    ScaleProcessor keep(1.f);
    g.Replace(0, &keep);
    g.Remove(1);
    EXPECT_EQ(lockFree, 2);
    // keep is a stack object still in the group, so ownership is switched off before the scope
    // ends.
    g.ownsItems = false;
}

TEST(ObservableVector, OutOfRangeIndexesAreRefused) {
    std::vector<std::string> logged;
    // The sink refers to the local vector by reference and so must be cleared before the test
    // returns.
    ov::engine::setLogSink([&](unsigned lvl, const char*, int, const std::string& t) {
        if (lvl == 2) logged.push_back(t);
    });
    CFxs g;
    ScaleProcessor a(1.f);
    g.PushBack(&a);
    // Insert accepts an index equal to the size, which appends; with one item, 2 is the first
    // index refused. Each of the five refusals must log one line at level 2.
    EXPECT_FALSE(g.Insert(2, &a));
    EXPECT_FALSE(g.Insert(-1, &a));
    EXPECT_FALSE(g.Replace(1, &a));
    EXPECT_FALSE(g.Remove(5));
    EXPECT_FALSE(g.Exchange(0, 3));
    EXPECT_EQ(g.size(), 1u);
    EXPECT_EQ(logged.size(), 5u);
    ov::engine::setLogSink(nullptr);
}
