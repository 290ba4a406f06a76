// One thread runs audio through a dual-path graph while another edits it in every way the
// grapher offers. Built separately so that it can run under ThreadSanitizer.
#include "../EngineTestSupport.h"
#include "support/RateGuard.h"

#include "engine/RuvoSigPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <random>
#include <cstdio>
#include <thread>

using namespace ov::audioprocessor;
using ov::FxIndex;

namespace {

// The caller owns the new effect until a chain or the grapher accepts it, and has to delete it if
// it is refused.
CFxMidiDeco* newFx(std::mt19937& rng) {
    static const wchar_t* ids[] = {L"Dummy", L"Test.Scale"};
    CFxMidiDeco* d = enginetest::makeDeco(ids[rng() % 2], false);
    return d;
}

// Builds a splitter and mixer pair with empty lanes. It has no destructor, so the pair outlives
// the rig and belongs to whichever chain takes it in.
struct DualRig {
    ov::Splitter* sp = nullptr;
    ov::Mixer* mx = nullptr;
    void make() {
        sp = new ov::Splitter();
        // The mixer gets the splitter here and the splitter gets the mixer below, so the two are
        // linked in both directions before either enters a chain.
        mx = new ov::Mixer(sp);
        for (int k = 0; k < 2; ++k) sp->PushBack(ov::CreateSigpath().release());
        mx->PushBack(ov::CreateSigpath().release());
        sp->mixer = mx;
        sp->Activate();
    }
};

// One random edit through the grapher; the chain and the grapher stay consistent.
int counts[9] = {};

// Inserts stop at this many effects, so a long run keeps a rig-sized chain (unbounded, the
// inserts win and the chain grows into the thousands).
constexpr int kMaxEffects = 48;

// Adds up all channels of all groups. Splitter and mixer sit in groups too and count towards the
// total.
int effectCount(ov::SigpathGroupGrapher& g) {
    int n = 0;
    for (int gi = 0; gi < g.GetGroupSize(); ++gi) {
        auto it = g.GetGroup(gi);
        if (it == g.GetGroupList().end()) continue;
        for (int ch = 0; ch < (*it)->ChannelCount(); ++ch) n += (*it)->SizeOfChannel(ch);
    }
    return n;
}

// OV_STRESS_EDITS=N or OV_STRESS_SECONDS=S make the run longer (or shorter) than the default.
long envNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The fallback covers trailing text, zero and negative numbers: "3000x" and "0" both give the
    // default.
    return (end && *end == 0 && n > 0) ? n : fallback;
}

void edit(RuvoSigPath& path, std::mt19937& rng) {
    auto& g = *path.grapher;
    const int groups = g.GetGroupSize();
    const int gi = int(rng() % unsigned(groups));
    auto it = g.GetGroup(gi);
    if (it == g.GetGroupList().end()) return;
    ov::SigpathGroup& grp = **it;
    const int ch = grp.ChannelCount() == 2 ? int(rng() % 2) : 0;
    const int size = grp.SizeOfChannel(ch);
    // A group behind a mixer has the mixer in slot 0. Starting at 1 keeps the edits below from
    // choosing it or inserting in front of it.
    const int first = grp.GetProcessor(0, 0) && grp.GetProcessor(0, 0)->isMixer() ? 1 : 0;
    const unsigned op = rng() % 9;
    switch (op) {
    case 0: case 1: { // insert
        if (effectCount(g) >= kMaxEffects) return;
        // Any slot from first up to the end: with size 3 and first 1 this gives 1, 2 or 3, where 3
        // appends. max() avoids a modulo by zero.
        const int at = first + int(rng() % unsigned(std::max(1, size - first + 1)));
        CFxMidiDeco* d = newFx(rng);
        // The splitter must stay last in the first group.
        if (gi == 0 && g.LookupSplitter() && at >= size) { delete d; return; }
        // Ownership moves only on success, so a refused effect is deleted here. Two of the nine
        // operations lead to this case and count in separate slots.
        if (!g.Insert(d, FxIndex{gi, ch, at})) delete d;
        else ++counts[op];
        return;
    }
    case 2: { // remove
        if (size <= first) return;
        // Unlike an insert, this must hit an existing effect, so the range ends at size - 1. The
        // check above rules out an empty range.
        const int at = first + int(rng() % unsigned(size - first));
        AudioProcessor* p = grp.GetProcessor(ch, at);
        if (!p || p->isSplitter() || p->isMixer()) return;
        if (g.Remove(FxIndex{gi, ch, at}, false, true)) ++counts[op];
        g.RemoveGroupWhenEmpty(gi);
        return;
    }
    case 3: { // replace
        if (size <= first) return;
        const int at = first + int(rng() % unsigned(size - first));
        AudioProcessor* p = grp.GetProcessor(ch, at);
        if (!p || p->isSplitter() || p->isMixer()) return;
        CFxMidiDeco* d = newFx(rng);
        if (!g.Replace(d, FxIndex{gi, ch, at})) delete d;
        else ++counts[op];
        return;
    }
    case 4: { // exchange inside a plain lane or the chain
        auto* c = dynamic_cast<ov::detail::ConcreteSigpathGroup*>(&grp);
        // Both casts can give null, as not every group is a plain chain of effects, and such a
        // group is left alone.
        auto* chain = c ? dynamic_cast<CFxs*>(c->Sigpath()) : nullptr;
        if (!chain || chain->size() < 2) return;
        const int a = int(rng() % chain->size()), b = int(rng() % chain->size());
        AudioProcessor* pa = chain->at(a);
        AudioProcessor* pb = chain->at(b);
        if (pa->isSplitter() || pa->isMixer() || pb->isSplitter() || pb->isMixer()) return;
        if (chain->Exchange(a, b)) ++counts[op];
        return;
    }
    case 5: { // effect into the middle
        if (grp.Type() != 1 || size == 0) return;
        const int other = grp.SizeOfChannel(1 - ch);
        // The source is an existing effect of this lane, so its range ends before size. The split
        // point in the other lane may also lie behind its last effect, hence other + 1.
        if (g.SplitMiddleFxOrMoveGroup(FxIndex{gi, ch, int(rng() % unsigned(size))}, int(rng() % unsigned(other + 1)))) ++counts[op];
        return;
    }
    case 6: { // middle effect back into a lane
        if (grp.Type() != 2 || size == 0) return;
        if (g.SplitDualPathOrMoveFxGroup(FxIndex{gi, 0, int(rng() % unsigned(size))}, int(rng() % 2))) ++counts[op];
        return;
    }
    case 7: { // dual path off and on again
        if (g.LookupSplitter()) {
            if (g.RemoveSplitterMixer(ov::SigpathGroup::PathNo(rng() % 2))) ++counts[op];
        } else {
            if (effectCount(g) >= kMaxEffects) return;
            DualRig r;
            r.make();
            for (int k = 0; k < 2; ++k) dynamic_cast<CFxs*>(r.sp->at(k))->PushBack(newFx(rng));
            const int at = int(rng() % (path.chain->size() + 1));
            if (!g.InsertSplitterMixer(at, r.sp->asProcessor(), r.mx->asProcessor())) {
                // A refused call may still have put the splitter into the chain. The pair is
                // deleted only if the chain does not hold it at this position, otherwise the chain
                // would keep a dangling pointer.
                if (path.chain->at(at) != r.sp->asProcessor()) { // refused before anything was inserted
                    delete r.sp->asProcessor();
                    delete r.mx->asProcessor();
                }
                // Reads the groups from the chain again, since the refused call may have left the
                // two out of step.
                g.SetProcessorGroup(path.chain);
                return;
            }
            ++counts[op];
            // What followed the split point moves behind the mixer.
            while (int(path.chain->size()) > at + 2) {
                // The splitter is at index at and the mixer at at + 1, so the next effect to move
                // is always at at + 2. With 5 effects and at = 2 the chain has 7 entries; three
                // move, and appending each one keeps their order.
                AudioProcessor* p = path.chain->at(at + 2);
                // Ownership is switched off around the removal so that Remove() does not delete p,
                // which is still needed, and switched back on for later removals.
                path.chain->ownsItems = false;
                path.chain->Remove(at + 2);
                path.chain->ownsItems = true;
                auto mix = g.GetGroup(g.GetGroupSize() - 1);
                (*mix)->Insert(p, 0, (*mix)->SizeOfChannel(0));
            }
        }
        return;
    }
    default: { // tidy up and re-read the graph
        g.ClearAndMergeGroup();
        g.SetProcessorGroup(path.chain);
        return;
    }
    }
}

} // namespace

TEST(GraphStress, AudioRunsWhileTheGraphIsEdited) {
    if (!enginetest::routingAvailable()) GTEST_SKIP() << "routing effects not built";
    test::RateGuard rate(48000.f);
    RuvoSigPath path;
    // A constant seed makes the random choices repeatable; how they interleave with the audio
    // thread still varies from run to run.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3; ++i) path.chain->PushBack(newFx(rng));
    {
        DualRig r;
        r.make();
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 3; ++i) dynamic_cast<CFxs*>(r.sp->at(k))->PushBack(newFx(rng));
        path.chain->PushBack(r.sp->asProcessor());
        path.chain->PushBack(r.mx->asProcessor());
    }
    // The groups are read once the chain is complete and before the audio thread starts.
    path.grapher->SetProcessorGroup(path.chain);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        enginetest::Block b(128);
        long k = 0;
        while (!stop.load()) {
            // The start sample wraps after 48000. At 220 Hz that is exactly 220 cycles, so the
            // sine has no jump there and the int cannot overflow in a long run.
            b.fillSine(220.f, 48000.f, 0.5f, int(k * 128 % 48000));
            auto p = b.param();
            if (path.chain->Process(&p))
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        if (!std::isfinite(b.out[c][i])) finite.store(false);
            ++k;
            blocks.store(k);
            std::this_thread::yield(); // a real audio thread waits between blocks

        }
    });

#ifdef __SANITIZE_THREAD__
    const long edits = envNumber("OV_STRESS_EDITS", 3000); // ThreadSanitizer runs some 100 times slower
#else
    const long edits = envNumber("OV_STRESS_EDITS", 6000);
#endif
    const long seconds = envNumber("OV_STRESS_SECONDS", 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int most = 0;
    // Continues until both the edit count and the time are reached. With the default of 0 seconds
    // the edit count alone decides.
    for (long i = 0; i < edits || std::chrono::steady_clock::now() < until; ++i) {
        most = std::max(most, effectCount(*path.grapher));
        edit(path, rng);
        if (i % 50 == 0) {
            SystemParam sp;
            sp.bpm = 60 + double(rng() % 120);
            path.chain->onSystemParamChanged(sp);
        }
    }
    // Let audio run over the final graph too.
    const long seen = blocks.load();
    while (blocks.load() < seen + 20) std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
    const char* names[] = {"insert", "", "remove", "replace", "exchange", "to middle", "to lane", "dual toggle", ""};
    // Slots 1 and 8 are left out: the first is the second half of the inserts, and tidying up is
    // not counted.
    for (int op : {0, 2, 3, 4, 5, 6, 7}) {
        std::printf("%s: %d\n", names[op], counts[op]);
        EXPECT_GT(counts[op], 0) << names[op];
    }
    EXPECT_GT(blocks.load(), 20);
    // From 47 effects a toggle adds at most a splitter, a mixer and one effect per lane, which
    // makes 51 and stays below the limit of 56.
    EXPECT_LE(most, kMaxEffects + 8) << "inserts are capped (a dual-path toggle adds a few)";
}
