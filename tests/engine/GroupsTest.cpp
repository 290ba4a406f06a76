// Signal-path groups, the grapher and the moves between dual and middle sections.
#include "EngineTestSupport.h"
#include "support/RateGuard.h"

#include "engine/RuvoSigPath.h"
#include "engine/SigpathGroupGrapher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace ov::audioprocessor;
using ov::FxIndex;
using ov::detail::ConcreteSigpathGroupGrapher;
using ov::detail::SigpathGroupDual;
using ov::detail::SigpathGroupMiddleFx;
using ov::detail::SigpathGroupMixer;
using ov::detail::SigpathGroupSingle;
using enginetest::Block;
using enginetest::ScaleProcessor;

namespace {

// A chain with an optional dual path, effects named by letters.
struct Rig {
    // The chain owns its items, so Remove deletes an effect. Code that wants to keep a removed
    // effect must switch ownsItems off around the call.
    Rig() {
        chain.Activate();
        chain.ownsItems = true;
    }
    // Detaches the grapher first, so it does not have to follow a chain that is being emptied.
    // Each Remove then deletes the last item.
    ~Rig() {
        grapher.SetProcessorGroup(nullptr);
        while (chain.size()) chain.Remove(int(chain.size()) - 1);
    }
    // The default gain 0.25 passes the signal unchanged, since Test.Scale multiplies by 4 x p0.
    // The pointer is the key to the letter that name() returns later.
    CFxMidiDeco* fx(const std::string& name, float gain = 0.25f) {
        CFxMidiDeco* d = enginetest::makeDeco(L"Test.Scale");
        d->setParameter(0, gain);
        names[d] = name;
        return d;
    }
    void add(AudioProcessorGroup& g, const std::string& letters) {
        for (char c : letters) g.PushBack(fx(std::string(1, c)));
    }
    // chain: before, splitter, mixer; lanes and post-mix chain as given.
    void dual(const std::string& before, const std::string& lane0, const std::string& lane1, const std::string& post) {
        add(chain, before);
        // The lanes are filled before the grapher gets the chain, so it builds its groups from the
        // finished structure.
        makeSplitterMixer(lane0, lane1, post);
        chain.PushBack(sp->asProcessor());
        chain.PushBack(mx->asProcessor());
        grapher.SetProcessorGroup(&chain);
    }
    // Builds a linked pair: the mixer takes the splitter in its constructor and the splitter is
    // then pointed back at the mixer. The two lanes and the post-mix chain must be pushed before
    // lane() and postMix() can find them. The pair is not placed in the chain; the caller does
    // that, or lets the grapher do it.
    void makeSplitterMixer(const std::string& lane0, const std::string& lane1, const std::string& post) {
        sp = new ov::Splitter();
        mx = new ov::Mixer(sp);
        for (int k = 0; k < 2; ++k) sp->PushBack(ov::CreateSigpath().release());
        mx->PushBack(ov::CreateSigpath().release());
        sp->mixer = mx;
        sp->Activate();
        add(*lane(0), lane0);
        add(*lane(1), lane1);
        add(*postMix(), post);
        names[sp->asProcessor()] = "S";
        names[mx->asProcessor()] = "M";
    }
    CFxs* lane(int k) { return dynamic_cast<CFxs*>(sp->at(k)); }
    CFxs* postMix() { return dynamic_cast<CFxs*>(mx->at(0)); }

    // An unknown pointer gives "?", which NameDelegate turns into a null JSON value.
    std::string name(AudioProcessor* p) const {
        auto it = names.find(p);
        return it == names.end() ? "?" : it->second;
    }
    std::string list(const AudioProcessorGroup& g) const {
        std::string s;
        for (size_t i = 0; i < g.size(); ++i) s += name(g.at(int(i)));
        return s;
    }
    // Groups as "single(ab S) dual(p|qr) mixer(M c) middle(x)".
    std::string groups() const {
        std::ostringstream o;
        for (const auto& g : grapher.GetGroupList()) {
            // "single" is what remains when none of the three casts succeeds.
            const char* kind = dynamic_cast<SigpathGroupDual*>(g.get()) ? "dual"
                               : dynamic_cast<SigpathGroupMixer*>(g.get()) ? "mixer"
                               : dynamic_cast<SigpathGroupMiddleFx*>(g.get()) ? "middle" : "single";
            o << (o.tellp() ? " " : "") << kind << "(";
            for (int ch = 0; ch < g->ChannelCount(); ++ch) {
                if (ch) o << "|";
                for (int i = 0; i < g->SizeOfChannel(ch); ++i) o << name(g->GetProcessor(ch, i));
            }
            o << ")";
        }
        return o.str();
    }
    std::string middleList() const {
        std::string s;
        // Walks the raw list, where an opening marker prints as "[" and a closing one as "]". Two
        // sections with one effect each read "[x][z]".
        for (auto& e : sp->middleFxGroup.fxs)
            s += e->IsMixInput() ? "[" : e->IsSplitOutput() ? "]" : name(e->CastToCFx());
        return s;
    }

    CFxs chain;
    ConcreteSigpathGroupGrapher grapher;
    ov::Splitter* sp = nullptr;
    ov::Mixer* mx = nullptr;
    std::map<AudioProcessor*, std::string> names;
};

struct NameDelegate : ov::SigpathGroupGrapherSerializeDelegate {
    explicit NameDelegate(const Rig& r) : rig(r) {}
    Json::Value Serialize(const AudioProcessor& p) const override {
        // The map's keys are pointers to non-const, hence the cast; the processor is only looked
        // up, not changed.
        std::string n = rig.name(const_cast<AudioProcessor*>(&p));
        return n == "?" ? Json::Value() : Json::Value(n);
    }
    const Rig& rig;
};

std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    // An empty indentation puts the JSON on one line, so it can be compared with a literal.
    b["indentation"] = "";
    return Json::writeString(b, v);
}

class Groups : public ::testing::Test {
protected:
    // The macro returns from this SetUp alone, so a derived SetUp has to ask IsSkipped() before it
    // goes on.
    void SetUp() override { REQUIRE_ROUTING(); }
};

} // namespace

// Ranges include the begin and exclude the end, and follow edits of the list. With A = 0..3 and B
// = 3..5, an insert at 3 leaves A alone and makes B 3..6. An insert at 0 widens A to 0..4 and
// shifts B to 4..6, while removing item 1 shrinks A to 0..2 and shifts B to 2..4.
TEST(SigpathGroups, RangesFollowTheWorkedExample) {
    // An index of -1 means that the case leaves that edit out.
    struct Case { const char* what; int insertAt; int removeAt; int a0, a1, b0, b1; };
    const Case cases[] = {
        {"insert at 3 joins the group that begins there", 3, -1, 0, 3, 3, 6},
        {"append widens the last group", 5, -1, 0, 3, 3, 6},
        {"insert at 0", 0, -1, 0, 4, 4, 6},
        {"remove item 1", -1, 1, 0, 2, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFxs list;
        std::vector<std::unique_ptr<ScaleProcessor>> items;
        for (int i = 0; i < 6; ++i) items.push_back(std::make_unique<ScaleProcessor>(1.f));
        for (int i = 0; i < 5; ++i) list.PushBack(items[size_t(i)].get());
        SigpathGroupSingle A(&list, 0, 3), B(&list, 3, 5);
        if (c.insertAt >= 0) list.Insert(c.insertAt, items[5].get());
        if (c.removeAt >= 0) list.Remove(c.removeAt);
        EXPECT_EQ(A.GetBeginIndex(), c.a0);
        EXPECT_EQ(A.GetEndIndex(), c.a1);
        EXPECT_EQ(B.GetBeginIndex(), c.b0);
        EXPECT_EQ(B.GetEndIndex(), c.b1);
    }
}

TEST(SigpathGroups, SizesPerKind) {
    CFxs list;
    std::vector<std::unique_ptr<ScaleProcessor>> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(std::make_unique<ScaleProcessor>(1.f));
        list.PushBack(items.back().get());
    }
    SigpathGroupSingle s(&list, 0, 4);
    EXPECT_EQ(s.SizeOfChannel(0), 4);
    EXPECT_EQ(s.GetFxSize(0), 4);
    EXPECT_EQ(s.GetFxSize(1), 0);
    EXPECT_EQ(s.GetFxSize(2), 4);
    SigpathGroupSingle e(&list, 2, 2);
    EXPECT_EQ(e.SizeOfChannel(0), 0);
    // A range without items still does not count as empty here, so test the size and not IsEmpty()
    // to learn whether a single group holds anything.
    EXPECT_FALSE(e.IsEmpty());
    EXPECT_THROW(SigpathGroupSingle(nullptr, 0, 0), std::logic_error);
    // A begin past the end throws, while the equal pair 2, 2 above is accepted.
    EXPECT_THROW(SigpathGroupSingle(&list, 3, 2), std::logic_error);

    CFxs post;
    ScaleProcessor mixer(1.f);
    for (int i = 0; i < 3; ++i) post.PushBack(items[size_t(i)].get());
    SigpathGroupMixer m(&post, 0, 3, &mixer);
    // The mixer itself is item 0 of the group, so three post-mix effects give a size of 4, and
    // effect i of the post chain is item i + 1.
    EXPECT_EQ(m.SizeOfChannel(0), 4);
    EXPECT_EQ(m.GetProcessor(0, 0), &mixer);
    EXPECT_EQ(m.GetProcessor(0, 1), items[0].get());
    // The mixer's own slot cannot be removed through the group.
    EXPECT_FALSE(m.Remove(0, 0, false));

    CFxs p0, p1;
    p0.PushBack(items[0].get());
    p0.PushBack(items[1].get());
    SigpathGroupDual d(&p0, &p1);
    EXPECT_EQ(d.GetFxSize(0), 2);
    EXPECT_EQ(d.GetFxSize(1), 0);
    // A dual group answers -1 for path 2, whereas the single group above gives its full size.
    EXPECT_EQ(d.GetFxSize(2), -1);
    EXPECT_TRUE(d.Insert(items[2].get(), 1, 0));
    EXPECT_EQ(d.SizeOfChannel(1), 1);
    EXPECT_FALSE(d.Insert(items[2].get(), 2, 0));
    EXPECT_FALSE(d.Remove(1, 5, true));
}

TEST(SigpathGroups, RemoveKeepsOrDestroysAndLeavesOwnership) {
    CFxs list;
    bool gone1 = false, gone2 = false;
    struct T : ScaleProcessor {
        explicit T(bool* f) : ScaleProcessor(1.f), f(f) {}
        ~T() override { *f = true; }
        bool* f;
    };
    auto* keep = new T(&gone1);
    list.PushBack(new T(&gone2));
    list.PushBack(keep);
    list.PushBack(new T(&gone2));
    SigpathGroupSingle s(&list, 0, 3);
    // With true as the last argument the item leaves the list alive, and the test has to delete it
    // by hand. With false it is destroyed.
    EXPECT_TRUE(s.Remove(0, 1, true));
    EXPECT_FALSE(gone1);
    // Keeping one item must not cost the list its ownership, or later removals would leak.
    EXPECT_TRUE(list.ownsItems);
    delete keep;
    EXPECT_TRUE(s.Remove(0, 1, false));
    EXPECT_TRUE(gone2);
    EXPECT_TRUE(list.ownsItems);
    while (list.size()) list.Remove(0);
}

TEST_F(Groups, MiddleGroupInsertsBeforeItsSplitterAndRefusesPlainProcessors) {
    Rig r;
    r.makeSplitterMixer("", "", "");
    r.chain.PushBack(r.sp->asProcessor());
    r.chain.PushBack(r.mx->asProcessor());
    auto& fxs = r.sp->middleFxGroup.fxs;
    fxs.push_back(std::make_unique<ov::detail::MiddleFxMixer>());
    for (const char* n : {"x", "y", "z"}) fxs.push_back(ov::MiddleFxFactory().Create(r.fx(n)));
    fxs.push_back(std::make_unique<ov::detail::MiddleFxSplitter>());
    // The range runs from the opening marker up to, but not including, the closing one. The
    // opening marker is not counted, so three effects give a size of 3 and effect i sits at
    // position i + 1 of the raw list.
    SigpathGroupMiddleFx m(&r.sp->middleFxGroup, fxs.begin(), std::prev(fxs.end()));
    EXPECT_EQ(m.SizeOfChannel(0), 3);
    // Index 3 equals the size: the effect lands right before the closing marker.
    EXPECT_TRUE(m.Insert(r.fx("w"), 0, 3));
    EXPECT_EQ(r.middleList(), "[xyzw]");
    ScaleProcessor plain(1.f);
    EXPECT_FALSE(m.Insert(&plain, 0, 0));
    EXPECT_EQ(m.SizeOfChannel(0), 4);
    EXPECT_EQ(r.name(m.GetProcessor(0, 0)), "x");
    // GetProcessorNoDecay returns the MiddleFx wrapper and GetProcessor the effect inside it, as
    // the cast below confirms.
    EXPECT_NE(m.GetProcessorNoDecay(0, 0), m.GetProcessor(0, 0));
    EXPECT_EQ(dynamic_cast<ov::MiddleFx*>(static_cast<CFx*>(m.GetProcessorNoDecay(0, 0)))->CastToCFx(),
              m.GetProcessor(0, 0));
}

// The raw list starts as "[x][y]", and the dual section between x and y lives in the lanes of the
// first closing marker. Those lanes are emptied into the splitter's own lanes before the two
// middle sections become one.
TEST_F(Groups, MergeDualAndMiddleGroups) {
    Rig r;
    r.makeSplitterMixer("ab", "c", "");
    r.chain.PushBack(r.sp->asProcessor());
    r.chain.PushBack(r.mx->asProcessor());
    ov::detail::MiddleFxSplitter* ms = nullptr;
    auto& fxs = r.sp->middleFxGroup.fxs;
    fxs.push_back(std::make_unique<ov::detail::MiddleFxMixer>());
    fxs.push_back(ov::MiddleFxFactory().Create(r.fx("x")));
    auto s1 = std::make_unique<ov::detail::MiddleFxSplitter>();
    ms = s1.get();
    fxs.push_back(std::move(s1));
    fxs.push_back(std::make_unique<ov::detail::MiddleFxMixer>());
    fxs.push_back(ov::MiddleFxFactory().Create(r.fx("y")));
    fxs.push_back(std::make_unique<ov::detail::MiddleFxSplitter>());
    r.add(*ms->subPath(0), "d");
    r.add(*ms->subPath(1), "ef");

    SigpathGroupDual first(r.lane(0), r.lane(1)), second(ms->subPath(0), ms->subPath(1));
    auto merged = ov::detail::SigpathGroupeMergeConsecutive().MergeDualGroup(first, second);
    // Each lane of the second group is appended to the same lane of the first: ab + d and c + ef.
    EXPECT_EQ(r.list(*r.lane(0)), "abd");
    EXPECT_EQ(r.list(*r.lane(1)), "cef");
    EXPECT_EQ(ms->subPath(0)->size() + ms->subPath(1)->size(), 0u);

    auto it = fxs.begin();
    // m1 covers positions 0 and 1, m2 positions 3 and 4; the closing markers at 2 and 5 lie
    // outside. Merging drops one closing and one opening marker, so ms must not be used
    // afterwards.
    SigpathGroupMiddleFx m1(&r.sp->middleFxGroup, it, std::next(it, 2));
    SigpathGroupMiddleFx m2(&r.sp->middleFxGroup, std::next(it, 3), std::next(it, 5));
    auto mm = ov::detail::SigpathGroupeMergeConsecutive().MergeMiddleFxGroup(m1, m2);
    ASSERT_TRUE(mm);
    EXPECT_EQ(mm->SizeOfChannel(0), 2);
    EXPECT_EQ(r.middleList(), "[xy]");
}

TEST_F(Groups, GrapherBuildsTheWorkedChainAndSerializesIt) {
    Rig r;
    r.dual("ab", "p", "qr", "c");
    // The splitter ends the first single group and the mixer opens the last one.
    EXPECT_EQ(r.groups(), "single(abS) dual(p|qr) mixer(Mc)");
    EXPECT_EQ(r.grapher.GetGroupSize(), 3);
    // Indexes outside the list, above or below, give the end iterator, so compare with end()
    // before using the result.
    EXPECT_TRUE(r.grapher.GetGroup(3) == r.grapher.GetGroupList().end());
    EXPECT_TRUE(r.grapher.GetGroup(-1) == r.grapher.GetGroupList().end());
    NameDelegate del(r);
    ov::SigpathGroupGrapherSerializer ser(del);
    // Only a dual group nests its lanes in inner arrays. A mixer group is written as "single",
    // with the mixer as its first entry.
    EXPECT_EQ(compact(ser.Serialize(r.grapher)),
              R"([{"Fxs":["a","b","S"],"purpose":"single"},{"Fxs":[["p"],["q","r"]],"purpose":"dual"},)"
              R"({"Fxs":["M","c"],"purpose":"single"}])");
    EXPECT_FALSE(r.grapher.Insert(nullptr, FxIndex{0, 0, 0}));
    r.grapher.SetProcessorGroup(nullptr);
    EXPECT_TRUE(ser.Serialize(r.grapher).isNull());
}

TEST_F(Groups, EmptyLanesGiveNoDualGroupAndPlainChainIsOneSingle) {
    Rig r;
    r.dual("ab", "", "", "c");
    EXPECT_EQ(r.groups(), "single(abS) mixer(Mc)");
    Rig plain;
    plain.add(plain.chain, "abc");
    plain.grapher.SetProcessorGroup(&plain.chain);
    EXPECT_EQ(plain.groups(), "single(abc)");
}

TEST_F(Groups, ClearAndMergeDropsEmptyDualAndRemoveRespectsNeighbours) {
    Rig r;
    r.dual("ab", "p", "", "c");
    // One filled lane is enough to keep the dual group.
    EXPECT_EQ(r.groups(), "single(abS) dual(p|) mixer(Mc)");
    // Removing an empty dual between the chain's single group and the mixer group would need a
    // merge that has no result: refused.
    r.lane(0)->ownsItems = true;
    r.lane(0)->Remove(0);
    // The grapher exposes its list as const; the cast lets the remove operation work on that very
    // list.
    EXPECT_FALSE(ov::detail::SigpathGroupRemove{const_cast<ov::SigpathGroupList&>(r.grapher.GetGroupList())}(1));
    EXPECT_EQ(r.grapher.GetGroupSize(), 3);
    r.grapher.ClearAndMergeGroup();
    EXPECT_EQ(r.groups(), "single(abS) mixer(Mc)");
}

// Inserting at 2 cuts abc into ab, S, M and c. Removing the pair again puts the kept lane where it
// stood, followed by the post-mix chain: lane 0 gives abpc, lane 1 gives abqrc.
TEST_F(Groups, InsertAndRemoveSplitterMixerGiveTheStatedChains) {
    for (int pathNo : {0, 1}) {
        SCOPED_TRACE(pathNo);
        Rig r;
        r.add(r.chain, "abc");
        r.grapher.SetProcessorGroup(&r.chain);
        r.makeSplitterMixer("p", "qr", "");
        ASSERT_TRUE(r.grapher.InsertSplitterMixer(2, r.sp->asProcessor(), r.mx->asProcessor()));
        EXPECT_EQ(r.list(r.chain), "abSMc");
        EXPECT_EQ(r.groups(), "single(abS) dual(p|qr) mixer(M)");
        // The caller moves c into the mixer group.
        AudioProcessor* c = r.chain.at(4);
        // Ownership is off for this one call, so that c survives its removal from the chain and
        // can be inserted elsewhere.
        r.chain.ownsItems = false;
        r.chain.Remove(4);
        r.chain.ownsItems = true;
        // Group 2 is the mixer group, and position 1 is the first place behind the mixer, so c
        // ends up in the post-mix chain.
        ASSERT_TRUE(r.grapher.Insert(c, FxIndex{2, 0, 1}));
        EXPECT_EQ(r.groups(), "single(abS) dual(p|qr) mixer(Mc)");

        ASSERT_TRUE(r.grapher.RemoveSplitterMixer(ov::SigpathGroup::PathNo(pathNo)));
        EXPECT_EQ(r.list(r.chain), pathNo ? "abqrc" : "abpc");
        EXPECT_EQ(r.groups(), pathNo ? "single(abqrc)" : "single(abpc)");
    }
}

TEST_F(Groups, RemoveSplitterMixerDeletesTheLaneThatWasNotKept) {
    struct T : ScaleProcessor {
        explicit T(int* n) : ScaleProcessor(1.f), n(n) {}
        ~T() override { ++*n; }
        int* n;
    };
    int deleted = 0;
    Rig r;
    r.dual("a", "p", "", "");
    r.lane(1)->PushBack(new T(&deleted));
    r.lane(1)->PushBack(new T(&deleted));
    // Lane 1 was filled directly after the grapher had read the chain, so the chain is set again
    // to build the groups from its present state.
    r.grapher.SetProcessorGroup(&r.chain);
    ASSERT_TRUE(r.grapher.RemoveSplitterMixer(ov::SigpathGroup::FirstPath));
    EXPECT_EQ(r.list(r.chain), "ap");
    EXPECT_EQ(deleted, 2);
}

TEST_F(Groups, InsertSplitterMixerWithEmptyLanesKeepsTheGroup) {
    Rig r;
    r.add(r.chain, "abc");
    r.grapher.SetProcessorGroup(&r.chain);
    r.makeSplitterMixer("", "", "");
    // The result is false although the chain did change: the pair stands in it, but with both
    // lanes empty no separate groups are formed.
    EXPECT_FALSE(r.grapher.InsertSplitterMixer(2, r.sp->asProcessor(), r.mx->asProcessor()));
    EXPECT_EQ(r.list(r.chain), "abSMc");
    EXPECT_EQ(r.groups(), "single(abSMc)");
}

TEST_F(Groups, EditedGraphSoundsLikeADirectlyBuiltOne) {
    test::RateGuard rate(48000.f);
    // The gains differ, so a lost or doubled effect changes the level. In the final chain abqc
    // they give 1.2 x 0.8 x 1.4 x 1.6 = 2.1504.
    const std::map<char, float> gains = {{'a', 0.3f}, {'b', 0.2f}, {'c', 0.4f}, {'p', 0.1f}, {'q', 0.35f}};
    auto build = [&](Rig& r, const std::string& letters, AudioProcessorGroup& g) {
        for (char ch : letters) g.PushBack(r.fx(std::string(1, ch), gains.at(ch)));
    };
    auto render = [](CFxs& chain, int blocks) {
        std::vector<float> out;
        for (int k = 0; k < blocks; ++k) {
            Block b(256);
            // The offset continues the sine from block to block, so the rendered signal has no
            // jumps.
            b.fillSine(440.f, 48000.f, 0.3f, k * 256);
            auto p = b.param();
            chain.Process(&p);
            out.insert(out.end(), b.out[0].data, b.out[0].data + 256);
            out.insert(out.end(), b.out[1].data, b.out[1].data + 256);
        }
        return out;
    };

    Rig edited;
    build(edited, "abc", edited.chain);
    edited.grapher.SetProcessorGroup(&edited.chain);
    edited.makeSplitterMixer("", "", "");
    // The lanes must hold effects before InsertSplitterMixer is called, as it returns false for
    // two empty lanes. build() is used because add() would give each effect the same gain.
    build(edited, "p", *edited.lane(0));
    build(edited, "q", *edited.lane(1));
    ASSERT_TRUE(edited.grapher.InsertSplitterMixer(2, edited.sp->asProcessor(), edited.mx->asProcessor()));
    AudioProcessor* c = edited.chain.at(4);
    edited.chain.ownsItems = false;
    edited.chain.Remove(4);
    edited.chain.ownsItems = true;
    ASSERT_TRUE(edited.grapher.Insert(c, FxIndex{2, 0, 1}));

    Rig direct;
    build(direct, "ab", direct.chain);
    direct.makeSplitterMixer("", "", "");
    build(direct, "p", *direct.lane(0));
    build(direct, "q", *direct.lane(1));
    build(direct, "c", *direct.postMix());
    direct.chain.PushBack(direct.sp->asProcessor());
    direct.chain.PushBack(direct.mx->asProcessor());
    // Compares the samples exactly, with no tolerance: both chains must do the same arithmetic.
    EXPECT_EQ(render(edited.chain, 6), render(direct.chain, 6));

    ASSERT_TRUE(edited.grapher.RemoveSplitterMixer(ov::SigpathGroup::SecondPath));
    Rig plain;
    build(plain, "abqc", plain.chain);
    EXPECT_EQ(edited.list(edited.chain), "abqc");
    // Test.Scale keeps no sample history, so the six blocks that the edited chain has already
    // played do not matter here.
    EXPECT_EQ(render(edited.chain, 3), render(plain.chain, 3));
}

// ------------------------------------------------------------------ moves

class Moves : public Groups {
protected:
    void SetUp() override {
        Groups::SetUp();
        if (IsSkipped()) return;
        r.dual("", "abc", "de", "");
        ASSERT_EQ(r.groups(), "single(S) dual(abc|de) mixer(M)");
    }
    Rig r;
};

// The FxIndex gives group, channel and position, so {1, 0, 1} is b. The second argument cuts the
// other lane after one effect: a and d stay in front of the middle section, c and e go behind it.
TEST_F(Moves, SplitAroundAMiddleEffect) {
    ASSERT_TRUE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 1}, 1));
    EXPECT_EQ(r.groups(), "single(S) dual(a|d) middle(b) dual(c|e) mixer(M)");
    EXPECT_EQ(r.middleList(), "[b]");
}

TEST_F(Moves, FirstEffectWithCutAtTheStartGoesToTheFront) {
    ASSERT_TRUE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 0}, 0));
    EXPECT_EQ(r.groups(), "single(S) middle(a) dual(bc|de) mixer(M)");
    // The dual section now follows the middle effect, so its effects sit in lanes of the middle
    // group and the splitter's own lanes are empty.
    EXPECT_EQ(r.lane(0)->size() + r.lane(1)->size(), 0u);
}

TEST_F(Moves, LastEffectWithFullCutMakesNoEmptyDual) {
    // All that remains of both lanes lies before the cut, so no dual group follows the middle
    // section.
    ASSERT_TRUE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 2}, 2));
    EXPECT_EQ(r.groups(), "single(S) dual(ab|de) middle(c) mixer(M)");
}

TEST_F(Moves, BackIntoALaneMergesTheDualSections) {
    ASSERT_TRUE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 1}, 1));
    // Sends b into lane 1 and not back to lane 0 where it came from. The halves close around it: a
    // + c in one lane, d + b + e in the other.
    ASSERT_TRUE(r.grapher.SplitDualPathOrMoveFxGroup(FxIndex{2, 0, 0}, 1));
    EXPECT_EQ(r.groups(), "single(S) dual(ac|dbe) mixer(M)");
    EXPECT_EQ(r.middleList(), "");
}

TEST_F(Moves, MiddleEffectSplitsItsSection) {
    // Build a section x, y, z between two dual sections.
    ASSERT_TRUE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 1}, 1)); // dual(a|d) middle(b) dual(c|e)
    auto* mid = dynamic_cast<SigpathGroupMiddleFx*>(r.grapher.GetGroup(2)->get());
    ASSERT_TRUE(mid);
    ASSERT_TRUE(mid->Remove(0, 0, false));
    // The size is read anew for each insert, so x, y and z are appended in that order.
    for (const char* n : {"x", "y", "z"}) ASSERT_TRUE(mid->Insert(r.fx(n), 0, mid->SizeOfChannel(0)));
    ASSERT_EQ(r.groups(), "single(S) dual(a|d) middle(xyz) dual(c|e) mixer(M)");
    ASSERT_TRUE(r.grapher.SplitDualPathOrMoveFxGroup(FxIndex{2, 0, 1}, 0));
    EXPECT_EQ(r.groups(), "single(S) dual(a|d) middle(x) dual(y|) middle(z) dual(c|e) mixer(M)");
    // y left the middle list and lies in a lane between the two sections, which is why the single
    // section has become two.
    EXPECT_EQ(r.middleList(), "[x][z]");
}

TEST_F(Moves, InvalidArgumentsChangeNothing) {
    const std::string before = r.groups();
    EXPECT_FALSE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 3}, 0)); // index = lane size
    EXPECT_FALSE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 1}, 3)); // cut beyond the other lane
    EXPECT_FALSE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 2, 0}, 0)); // channel 2
    EXPECT_FALSE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{0, 0, 0}, 0)); // not a dual group
    EXPECT_FALSE(r.grapher.SplitDualPathOrMoveFxGroup(FxIndex{1, 0, 0}, 0)); // not a middle group
    // Groups 0 and 1 still hold processors, and 9 is past the end of the list.
    EXPECT_FALSE(r.grapher.RemoveGroupWhenEmpty(0));
    EXPECT_FALSE(r.grapher.RemoveGroupWhenEmpty(1));
    EXPECT_FALSE(r.grapher.RemoveGroupWhenEmpty(9));
    EXPECT_EQ(r.groups(), before);
    EXPECT_EQ(r.list(*r.lane(0)), "abc");
}

TEST_F(Moves, EmptyFrontMiddleSectionIsRemovedIntoTheSplitterLanes) {
    ASSERT_TRUE(r.grapher.SplitMiddleFxOrMoveGroup(FxIndex{1, 0, 0}, 0)); // single middle(a) dual(bc|de)
    auto* mid = dynamic_cast<SigpathGroupMiddleFx*>(r.grapher.GetGroup(1)->get());
    ASSERT_TRUE(mid->Remove(0, 0, false));
    // Removing it directly would take the next dual group's lanes with it: refused.
    auto& list = const_cast<ov::SigpathGroupList&>(r.grapher.GetGroupList());
    EXPECT_FALSE(ov::detail::SigpathGroupRemove{list}(1));
    EXPECT_EQ(r.groups(), "single(S) middle() dual(bc|de) mixer(M)");
    // This call first has to save bc and de from the lanes that hang on the empty section. The
    // empty middle list afterwards shows that no marker is left behind.
    ASSERT_TRUE(r.grapher.RemoveGroupWhenEmpty(1));
    EXPECT_EQ(r.groups(), "single(S) dual(bc|de) mixer(M)");
    EXPECT_EQ(r.middleList(), "");
}

TEST(RuvoSigPathWalks, PathsSelectionAndVisits) {
    REQUIRE_ROUTING();
    RuvoSigPath sp;
    Rig names; // only for effects and names
    CFxMidiDeco* a = names.fx("a");
    CFxMidiDeco* b = names.fx("b");
    sp.chain->PushBack(a);
    sp.chain->PushBack(b);
    auto* s = new ov::Splitter();
    auto* m = new ov::Mixer(s);
    for (int k = 0; k < 2; ++k) s->PushBack(ov::CreateSigpath().release());
    m->PushBack(ov::CreateSigpath().release());
    s->mixer = m;
    auto* lane1 = dynamic_cast<CFxs*>(s->at(1));
    CFxMidiDeco* q[3] = {names.fx("q0"), names.fx("q1"), names.fx("q2")};
    for (auto* x : q) lane1->PushBack(x);
    sp.chain->PushBack(s->asProcessor());
    sp.chain->PushBack(m->asProcessor());
    sp.grapher->SetProcessorGroup(sp.chain);

    // The second value is 0 for an effect on the chain and 2 for one in the second lane; the third
    // is the position there.
    EXPECT_EQ(sp.PathOfProcessor(q[2]), std::make_tuple(0, 2, 2));
    EXPECT_EQ(sp.PathOfProcessor(b), std::make_tuple(0, 0, 1));
    // Selects by the inner effect, yet the selection must hold the decorator around it.
    sp.SetSelectedProcessor(q[1]->wrapped().get(), 0);
    EXPECT_EQ(sp.selected, q[1]);
    EXPECT_EQ(sp.NumOfMixer(), 1);
    int visits = 0;
    sp.ForEachProcessor([&](const FxIndex&, AudioProcessor*, bool& stop) {
        ++visits;
        // Setting stop ends the walk after the current processor, hence one visit.
        stop = true;
    });
    EXPECT_EQ(visits, 1);
    std::vector<CFx*> all;
    ov::sigpath::SigpathOperator::ForAllSigpath(&sp, [&](CFx* f) { all.push_back(f); });
    EXPECT_EQ(all.size(), 3u + 3u + 1u); // single(a b S), dual(|q0 q1 q2), mixer(M)
    EXPECT_EQ(sp.GetFxFromSigPath(FxIndex{7, 0, 0}), nullptr);
    // The grapher lets go of the chain before the chain is cleared.
    sp.grapher->SetProcessorGroup(nullptr);
    sp.clearFxs(false);
    EXPECT_EQ(sp.chain->size(), 0u);
}
