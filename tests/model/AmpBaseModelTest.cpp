/*
 * Drives the head, cab and whole-amp models with small JSON documents and checks what they keep,
 * drop or add. The fixture's block factory stands behind the models, so loading a document builds
 * real test blocks. EditLog takes the place of a live chain: it is attached to a head and notes
 * the edits the head passes on, in order. The later tests load cabs and a whole amp, where the
 * position of the first cab-kind block decides which half a block lands in.
 */
#include "AmpFixture.h"

using namespace amptest;
using modeltest::parse;

namespace {

// A live chain double that records the edits it is asked for.
struct EditLog : ov::zema::ISigPath {
    int blockCount() override { return int(blocks.size()); }
    ov::zema::IBlock* getBlock(int i) override { return blocks.at(size_t(i)); }
    // Position i must lie between 0 and the current size, since insert does not check it. The
    // pointers are only borrowed: removing an entry deletes no block.
    void addBlock(ov::zema::IBlock* b, int i) override {
        edits.push_back("add " + std::to_string(i));
        blocks.insert(blocks.begin() + i, b);
    }
    void removeBlock(int i) override {
        edits.push_back("remove " + std::to_string(i));
        blocks.erase(blocks.begin() + i);
    }
    void exchangeBlock(int a, int b) override {
        edits.push_back("exchange " + std::to_string(a) + " " + std::to_string(b));
        std::swap(blocks.at(size_t(a)), blocks.at(size_t(b)));
    }
    void addVolumeAdjust(int) override {}
    void removeVolumeAdjust() override {}
    std::vector<ov::zema::IBlock*> blocks;
    std::vector<std::string> edits;
};

// Builds the shape a head or a cab loads on its own, with "blocks" at the top; a whole amp has
// "sigPath" above it.
Json::Value chain(const std::string& items) { return parse(R"({"blocks": {"items": )" + items + "}}"); }

class AmpBase : public AmpRoot {};

} // namespace

TEST_F(AmpBase, ReverbAndNoiseGateAreStripped) {
    // Two reverbs stand side by side so that a loop which erases one and then steps over its
    // neighbour would be caught.
    Json::Value amp = parse(R"({"sigPath": {"blocks": {"items": [{"id": "zema.reverb"}, {"id": "zema.reverb"}, {"id": "zema.eq"}]}}})");
    AmpBaseModel::removeReverbNoiseGate(amp);
    EXPECT_EQ(amp["sigPath"]["blocks"]["items"], parse(R"([{"id": "zema.eq"}])"));

    // Only a gate with content is removed. An empty object, an empty array and null stay as
    // members, while a number, a string or a filled object goes.
    struct Case {
        const char* gate;
        bool stays;
    } cases[] = {{"{}", true}, {"[]", true}, {"null", true}, {R"({"a": 1})", false}, {"3", false}, {R"("x")", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate);
        Json::Value d = parse(std::string(R"({"sigPath": {"blocks": {"items": []}, "noisegate": )") + c.gate + "}}");
        AmpBaseModel::removeReverbNoiseGate(d);
        EXPECT_EQ(d["sigPath"].isMember("noisegate"), c.stays);
    }
    // Members that were absent appear as null in the result, so even an empty document comes back
    // changed.
    Json::Value empty(Json::objectValue);
    AmpBaseModel::removeReverbNoiseGate(empty);
    EXPECT_EQ(empty, parse(R"({"sigPath": {"blocks": {"items": null}, "noisegate": null}})"));
    Json::Value odd(5);
    AmpBaseModel::removeReverbNoiseGate(odd);
    EXPECT_EQ(odd, Json::Value(5)) << "a document of the wrong type is left alone";
}

TEST_F(AmpBase, HeadMirrorsItsBlocksIntoTheChain) {
    AmpHeadModel head;
    head.init();
    EditLog path;
    head.setCore(&path);
    head.deserializeJson(chain(R"([{"id": "zema.a"}, {"id": "zema.b"}, {"id": "zema.c"}, {"id": "zema.d"}, {"id": "zema.e"}])"));
    // Forget the edits of the first load, so the list below shows only how five old blocks give
    // way to three new ones.
    path.edits.clear();
    head.deserializeJson(chain(R"([{"id": "zema.preamp"}, {"id": "zema.x", "selected": "true"}, {"id": "zema.y", "selected": "true"}])"));
    // Each removal is at 0 because the remaining blocks move down after it; the new blocks are
    // then added front to back.
    EXPECT_EQ(path.edits, (std::vector<std::string>{"remove 0", "remove 0", "remove 0", "remove 0", "remove 0", "add 0",
                                                   "add 1", "add 2"}));
    // Two blocks are marked as selected, and the first one wins.
    EXPECT_EQ(head.getStr("selBlock"), "zema.x");
    ASSERT_EQ(path.blocks.size(), 3u);
    head.blocks()->exchange(0, 2);
    EXPECT_EQ(path.edits.back(), "exchange 0 2");
    EXPECT_EQ(path.blocks[0]->getId(), "zema.y");
    head.deserializeJson(chain(R"([{"id": "zema.preamp"}])"));
    // With no block marked, the old selection must not linger. A missing value, a value that is
    // not a string and an empty string all pass.
    EXPECT_FALSE(head.get("selBlock") && head.get("selBlock")->kind() == OVVariant::Kind::String &&
                 !head.getStr("selBlock").empty());
    EXPECT_EQ(head.block("zema.preamp")->getStr("id"), "zema.preamp");
    EXPECT_EQ(head.block("ZEMA.PREAMP"), nullptr);
    // Detach the chain by hand: path is declared after head and so is destroyed first, which would
    // leave head with a dangling pointer.
    head.setCore(nullptr);
}

// A missing tone-matching block is appended at the end, inactive; one that is already there keeps
// its place and its active state.
TEST_F(AmpBase, EveryCabCarriesOneToneMatchingBlock) {
    struct Case {
        const char* json;
        std::vector<std::string> ids;
    } cases[] = {
        {"{}", {"zema.toneMatching"}},
        {R"({"blocks": {"items": [{"id": "zema.cab2"}]}})", {"zema.cab2", "zema.toneMatching"}},
        {R"({"blocks": {"items": [{"id": "zema.toneMatching", "isActive": true}, {"id": "zema.cab2"}]}})",
         {"zema.toneMatching", "zema.cab2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        AmpCabModel cab;
        cab.init();
        cab.deserializeJson(parse(c.json));
        EXPECT_EQ(blockIds(&cab), c.ids);
        // The expected state comes from the JSON text itself: only the third case contains "true".
        EXPECT_EQ(cab.block("zema.toneMatching")->isActive(), std::string(c.json).find("true") != std::string::npos);
    }
    AmpCabModel cab;
    cab.init();
    cab.deserializeJson(chain(R"([{"id": "zema.eq"}, {"id": "ZA2.KorvexCab"}, {"id": "zema.cab2"}])"));
    // The answer is the first cab-kind block, so the eq before it is passed over and the later
    // zema.cab2 does not count.
    EXPECT_EQ(cab.cabIrCelestionBlock()->getStr("id"), "ZA2.KorvexCab");
}

TEST_F(AmpBase, FlatParameterIndexFollowsThePanel) {
    AmpModel amp;
    amp.init();
    amp.deserializeJson(parse(kHeadAndCab));
    amp.panel()->deserializeJson(parse(kPanel));
    // The value comes first, the parameter second. The panel's third control has the paramID "2x",
    // and reading 0.25 at index 2 shows that it is taken as parameter 2.
    amp.block("zema.preamp")->setParamValueTo(0.25f, 2);
    EXPECT_EQ(amp.numberOfParameters(), 3);
    struct Case {
        int index;
        // Index 1 names zema.eq, which sits behind the cab and so reads as 0 although its
        // parameter holds 0.5. Indexes 3 and -1 are outside the panel and also read as 0.
        float value;
    } cases[] = {{0, 0.5f}, {1, 0.0f}, {2, 0.25f}, {3, 0.0f}, {-1, 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(amp.getParameterAtIndex(c.index), c.value) << c.index;
    EXPECT_EQ(amp.getParameterTextAtIndex(0), "v0");
    EXPECT_EQ(amp.getParameterTextAtIndex(3), "");
    EXPECT_EQ(amp.getParameterTextAtIndex(1), "");
    amp.setParameterAtIndex(1, 0.9f);
    EXPECT_FLOAT_EQ(amp.block("zema.eq")->paramValueForIndex(1), 0.5f) << "a cab control does not reach the head";
    amp.setParameterAtIndex(3, 0.9f);
    amp.setParameterAtIndex(0, 0.8f);
    EXPECT_FLOAT_EQ(amp.getParameterAtIndex(0), 0.8f);

    // An item after the first cab-kind block joins the cab; a block in both: block() finds the cab's.
    amp.deserializeJson(parse(R"({"sigPath": {"blocks": {"items": [{"id": "zema.eq"}, {"id": "zema.IRLoader"},
        {"id": "zema.preamp"}, {"id": "zema.eq"}]}}})"));
    // The split falls at zema.IRLoader in position 1, so zema.preamp goes to the cab here although
    // it was a head block in the document before.
    EXPECT_EQ(blockIds(amp.AmpHead()), (std::vector<std::string>{"zema.eq"}));
    EXPECT_EQ(blockIds(amp.AmpCab()), (std::vector<std::string>{"zema.IRLoader", "zema.preamp", "zema.eq", "zema.toneMatching"}));
    EXPECT_EQ(amp.block("zema.eq"), amp.AmpCab()->block("zema.eq"));
    EXPECT_TRUE(amp.hadBlockOriginally("zema.eq"));
    EXPECT_FALSE(amp.hadBlockOriginally("zema.nothing"));
}
