// Designer pedals on the live path, loaded from pedal folders the tests write: where they are,
// their module parameters, module exchanges, and their presentation data.
#include "SigPathTestSupport.h"
#include "engine/CFxMidiDeco.h"
#include "engine/EffectCatalogue.h"
#include "engine/ZemaPedalFx.h"
#include "model/DistortionModel.h"
#include "model/PedalFixture.h"
#include "model/SigPathModel.h"
#include "sigpath/AmpAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <juce_graphics/juce_graphics.h>

namespace {

using namespace sigpathtest;

// The delay module sits in the middle slot and the tone stage starts switched off. The exchange
// test needs both: the new delay has to land between its neighbours, and the tone stage has to go
// from off to on.
const char* kDelayData = R"({"sigPath": {"blocks": {"items": [
    {"id": "zema.predistortion", "isActive": true, "params": [{"id": 0, "value": 0.5}]},
    {"id": "zema.standardDelay", "isActive": true, "params": [{"id": 1, "value": 0.25}, {"id": 2, "value": 0.75}]},
    {"id": "zema.toneStage", "isActive": false, "params": [{"id": 0, "value": 0.5}]}
]}}})";
// Both modulation modules start active, so a module found off after an exchange was switched off
// by the exchange itself.
const char* kModData = R"({"sigPath": {"blocks": {"items": [
    {"id": "zema.chorusMod", "isActive": true, "params": [{"id": 0, "value": 0.3}]},
    {"id": "zema.tremoloMod", "isActive": true, "params": [{"id": 0, "value": 0.6}]},
    {"id": "zema.predistortion", "isActive": true, "params": []}
]}}})";

// Builds a rig on top of the pedal folders of the base fixture, so that a pedal written by a test
// can be loaded by its id alone. The rig, the installed factory and the folders depend on each
// other, which fixes the order of set-up and tear-down.
class DesignerPedals : public modeltest::PedalRoot {
protected:
    // The folders come first, then the factory, then the rig whose path creates pedals.
    // ModulationChangesFollowTheFamilies also calls this by hand, so it has to work again after a
    // TearDown.
    void SetUp() override {
        ASSERT_TRUE(kSigPathFxRegistered);
        PedalRoot::SetUp();
        ZEMADistortion::installFactory();
        rig = std::make_unique<Rig>();
    }
    // Undoes SetUp in reverse. The rig goes first because its chain still holds pedals; only then
    // are the factory pointer cleared and the base fixture taken down. The pointer is static, so
    // it would otherwise stay set for later tests.
    void TearDown() override {
        rig.reset();
        ZemaPedalDescriptor::factory = nullptr;
        PedalRoot::TearDown();
    }
    // Puts a pedal of a kind ("ZemaDistortion", "ZemaDelay", "ZemaModulation") at the end of
    // the main chain.
    void addPedal(const std::string& kind, const std::string& id, const char* data) {
        // The folder has to be written before NewFx, which gets only the id and none of the
        // pedal's data.
        writePedal(id, "1.5", data);
        // The size before the insert is the index just past the last block. It also makes the
        // unique id: the first pedal in an empty chain becomes "pedal-0", the second "pedal-1".
        const int n = int(rig->model->chain->size());
        rig->path->NewFx(rig->at(0, 0, n), kind, "", id, false, "pedal-" + std::to_string(n));
    }
    // The path hands out the decorator, not the pedal, so this casts twice: to CFxMidiDeco, then
    // its wrapped effect to the pedal. An empty place or a block of another kind gives null. The
    // pointer is not owned here and must not be used once the rig is reset or the block is gone.
    ZEMADistortion* pedal(const ov::FxIndex& at) {
        auto* d = dynamic_cast<CFxMidiDeco*>(rig->path->GetFxFromSigPath(at));
        return d ? dynamic_cast<ZEMADistortion*>(d->wrapped().get()) : nullptr;
    }
    // Returns the ids in slot order, so a comparison checks the place of a module as well as its
    // presence. The pedal must not be null.
    std::vector<std::string> ids(ZEMADistortion* p) {
        std::vector<std::string> out;
        OVCollection* c = p->pedalModel->sigPath()->blocks();
        // The designed modules; the model appends its own fixed stages behind them.
        for (int i = 0; i < c->size() && i < 3; ++i) out.push_back(c->modelAt(i)->getStr("id"));
        return out;
    }
    // Searches every block, including the stages the model appends, and returns the first with
    // that id. The result is null when there is none, and the tests use it unchecked, so ask only
    // for ids the pedal is known to hold.
    BlockModel* block(ZEMADistortion* p, const std::string& id) {
        OVCollection* c = p->pedalModel->sigPath()->blocks();
        for (int i = 0; i < c->size(); ++i)
            if (c->modelAt(i)->getStr("id") == id) return dynamic_cast<BlockModel*>(c->modelAt(i));
        return nullptr;
    }
    // Held by pointer so that TearDown can destroy it before the factory and the folders go.
    std::unique_ptr<Rig> rig;
};

// Each module query is put to both pedals: the one of the matching kind gives an id, the other an
// empty string.
TEST_F(DesignerPedals, PedalsAreFoundAndTold) {
    addPedal("ZemaDelay", "echo", kDelayData);
    addPedal("ZemaModulation", "wobble", kModData);
    ASSERT_NE(pedal(rig->at(0, 0, 0)), nullptr);
    ASSERT_NE(pedal(rig->at(0, 0, 1)), nullptr);
    EXPECT_TRUE(rig->path->IsPedalPreset(rig->at(0, 0, 0)));
    EXPECT_EQ(rig->path->GetCurrentDelay1IdOfZEMAPedal(rig->at(0, 0, 0)), "zema.standardDelay");
    EXPECT_EQ(rig->path->GetCurrentDelay1IdOfZEMAPedal(rig->at(0, 0, 1)), "");
    // The test data holds two modulation modules, and this check accepts either as the current
    // one.
    EXPECT_FALSE(rig->path->GetCurrentModIdOfZEMAPedal(rig->at(0, 0, 1)).empty());
    EXPECT_EQ(rig->path->GetCurrentModIdOfZEMAPedal(rig->at(0, 0, 0)), "");
    const ov::FxIndex found = rig->path->FindFirstOfDistPedalOnSigPathByPedalID("echo");
    EXPECT_EQ(ov::zema::ToStdString(found), "0:0:0");
    // Modulation pedals are never found.
    EXPECT_EQ(ov::zema::ToStdString(rig->path->FindFirstOfDistPedalOnSigPathByPedalID("wobble")), "-1:-1:-1");
    EXPECT_EQ(ov::zema::ToStdString(rig->path->FindFirstOfDistPedalOnSigPathByPedalID("")), "-1:-1:-1");
    EXPECT_EQ(rig->path->GetPedalPresetByUuid(rig->at(0, 0, 0), "echo"), std::vector<int>{0});
}

TEST_F(DesignerPedals, ModuleParametersThroughThePath) {
    addPedal("ZemaDelay", "echo", kDelayData);
    // The written 0.4 differs from the 0.25 in the pedal's data, so reading it back proves that
    // the write arrived.
    rig->path->SetDspParameterOfZEMAPedal(rig->at(0, 0, 0), "zema.standardDelay", 1, 0.4f);
    EXPECT_FLOAT_EQ(rig->path->GetDspParameterOfZEMAPedal(rig->at(0, 0, 0), "zema.standardDelay", 1), 0.4f);
    LogCapture log;
    // Only index 0 is filled, so index 5 has no pedal. The getter then answers 0 and logs;
    // SetAmpName below also only logs, with a text of its own.
    EXPECT_EQ(rig->path->GetDspParameterOfZEMAPedal(rig->at(0, 0, 5), "zema.standardDelay", 1), 0.0f);
    EXPECT_TRUE(log.contains("[ERR] pDist is null"));
    rig->path->SetAmpName(rig->at(0, 0, 0), "Night Echo");
    EXPECT_EQ(pedal(rig->at(0, 0, 0))->pedalModel->getStr("ampName"), "Night Echo");
    rig->path->SetAmpName(rig->at(0, 0, 5), "x");
    EXPECT_TRUE(log.contains("[ERR] distortion is null"));
}

TEST_F(DesignerPedals, DelayEngineChangeKeepsPlaceAndValuesAndTurnsTheToneStageOn) {
    addPedal("ZemaDelay", "echo", kDelayData);
    ZEMADistortion* p = pedal(rig->at(0, 0, 0));
    ASSERT_NE(p, nullptr);
    // Without this precondition the last check of the test could pass although the exchange
    // switched nothing on.
    ASSERT_FALSE(block(p, "zema.toneStage")->isActive());
    // The value has to be read now, because the exchange takes the standardDelay block out of the
    // list.
    const float before = block(p, "zema.standardDelay")->paramValueForIndex(2);
    rig->path->ChangePedalDspType(rig->at(0, 0, 0), "zema.tapeDelay");
    EXPECT_EQ(ids(p), (std::vector<std::string>{"zema.predistortion", "zema.tapeDelay", "zema.toneStage"}));
    EXPECT_FLOAT_EQ(block(p, "zema.tapeDelay")->paramValueForIndex(2), before);
    EXPECT_TRUE(block(p, "zema.toneStage")->isActive());
}

// The new module replaces the one of its own family and leaves the other in place. The flanger
// takes the chorus slot and both modules stay on; the pan takes the tremolo slot and the chorus in
// front of it is switched off.
TEST_F(DesignerPedals, ModulationChangesFollowTheFamilies) {
    struct Case {
        const char* to;
        std::vector<std::string> after;
        bool firstOn, secondOn;
    };
    for (const Case& c : {Case{"zema.flangerMod", {"zema.flangerMod", "zema.tremoloMod", "zema.predistortion"}, true, true},
                          Case{"zema.panMod", {"zema.chorusMod", "zema.panMod", "zema.predistortion"}, false, true}}) {
        SCOPED_TRACE(c.to);
        // Every case needs an unchanged pedal at index 0, so the fixture is rebuilt by hand. The
        // first pass takes down what the framework set up, and the framework takes down the last
        // one.
        TearDown();
        SetUp();
        addPedal("ZemaModulation", "wobble", kModData);
        ZEMADistortion* p = pedal(rig->at(0, 0, 0));
        ASSERT_NE(p, nullptr);
        rig->path->ChangePedalDspType(rig->at(0, 0, 0), c.to);
        EXPECT_EQ(ids(p), c.after);
        EXPECT_EQ(block(p, c.after[0])->isActive(), c.firstOn);
        EXPECT_EQ(block(p, c.after[1])->isActive(), c.secondOn);
    }
}

// The id belongs to a block this pedal really has, but not to a delay or modulation module, so the
// exchange is refused with a log line.
TEST_F(DesignerPedals, ANonModuleIdChangesNothing) {
    addPedal("ZemaModulation", "wobble", kModData);
    ZEMADistortion* p = pedal(rig->at(0, 0, 0));
    ASSERT_NE(p, nullptr);
    const auto before = ids(p);
    LogCapture log;
    rig->path->ChangePedalDspType(rig->at(0, 0, 0), "zema.predistortion");
    EXPECT_TRUE(log.contains("[ERR] error"));
    EXPECT_EQ(ids(p), before);
}

namespace fs = std::filesystem;

// Asks for the colour of every pixel, row by row, and writes the picture as PNG. The folder must
// exist and the file should be new, since the JUCE stream appends to an existing one. The ASSERT
// macros need a void return type, and a failure leaves only this helper, not the calling test.
void writePng(const fs::path& file, int w, int h, const std::function<juce::Colour(int, int)>& colour) {
    juce::Image img(juce::Image::ARGB, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixelAt(x, y, colour(x, y));
    juce::PNGImageFormat png;
    juce::FileOutputStream out{juce::File(file.string())};
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(png.writeImageToStream(img, out));
}

// Gives an invalid image when the prefix is missing or the base64 text can't be decoded, so
// callers check isValid before they read pixels.
juce::Image decodeDataUrl(const std::string& url) {
    const std::string prefix = "data:image/png;base64,";
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with test.
    if (url.rfind(prefix, 0) != 0) return {};
    juce::MemoryOutputStream bytes;
    if (!juce::Base64::convertFromBase64(bytes, url.substr(prefix.size()))) return {};
    return juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getDataSize());
}

// A pack head answers the presentation queries with empty values. The product name is an output
// argument: it is filled although the returned data is null, but stays untouched when no block is
// at the index.
TEST_F(DesignerPedals, PackHeadHasNoPresentation) {
    rig->add({"ZA2.JTM45", "zema.IRLoader"});
    std::wstring product = L"unchanged";
    EXPECT_EQ(rig->path->GetAmpIcon(rig->at(0, 0, 0)), "");
    EXPECT_TRUE(rig->path->GetAmpPanelData(rig->at(0, 0, 0)).isNull());
    EXPECT_TRUE(rig->path->GetAmpMetaData(rig->at(0, 0, 0), product).isNull());
    EXPECT_EQ(product, L"PackAmpHead");
    // Reset, so that the next check shows what the call on the empty index 9 does and not what the
    // earlier call left.
    product = L"unchanged";
    rig->path->GetAmpMetaData(rig->at(0, 0, 9), product);
    EXPECT_EQ(product, L"unchanged");
    std::string first = "a", second = "b";
    EXPECT_TRUE(rig->path->GetAmpBackgroundImgPath(first, second));
    EXPECT_EQ(first + second, "ab");
}

TEST_F(DesignerPedals, CustomBackgroundTakesTheMaskOfItsPanelStyle) {
    const fs::path res = rig->product.root / "res";
    fs::create_directories(res / "PedalTemplateFixedImages");
    // This setting lives outside the rig, so resetting the rig does not undo it; the call at the
    // end of the test does.
    ov::sigpath::setAmpResourcesDirForTesting(res.string());
    // The mask: opaque on its left half, clear on its right.
    writePng(res / "PedalTemplateFixedImages" / "X_mask.png", 30, 20,
             [](int x, int) { return x < 15 ? juce::Colours::white : juce::Colours::transparentBlack; });
    const fs::path dir = writePedal("echo", "1.5", kDelayData);
    writePng(dir / "background.png", 300, 200, [](int, int) { return juce::Colours::red; });
    rig->path->NewFx(rig->at(0, 0, 0), "ZemaDelay", "", "echo", false, "pedal-0");
    Json::Value style(Json::objectValue);
    style["panelStyle"] = "X";
    rig->path->SetPanelStyle(rig->at(0, 0, 0), style);
    ASSERT_EQ(rig->path->GetDistPanelData(rig->at(0, 0, 0))["panelStyle"].asString(), "X");
    const juce::Image img = decodeDataUrl(rig->path->GetDistCustomBackground(rig->at(0, 0, 0)));
    ASSERT_TRUE(img.isValid());
    EXPECT_EQ(img.getWidth(), 300);
    EXPECT_EQ(img.getHeight(), 200);
    // The mask is 30 by 20 and the background 300 by 200, so the mask edge at x = 15 falls at x =
    // 150 when stretched. The probes at 40 and 260 lie far from it, where smoothing of the edge
    // can't reach.
    EXPECT_GT(img.getPixelAt(40, 100).getAlpha(), 250);
    EXPECT_EQ(img.getPixelAt(40, 100).getRed(), 255);
    EXPECT_LT(img.getPixelAt(260, 100).getAlpha(), 5);

    // A style that is no single name reads no mask, not even one that exists outside.
    writePng(res / "x_mask.png", 30, 20, [](int, int) { return juce::Colours::white; });
    LogCapture log;
    // From the PedalTemplateFixedImages folder this name would lead to res/x_mask.png, which was
    // just written. A missing file therefore can't be the reason that no mask is read.
    style["panelStyle"] = "../x";
    rig->path->SetPanelStyle(rig->at(0, 0, 0), style);
    // The answer keeps the data URL prefix with nothing behind it.
    EXPECT_EQ(rig->path->GetDistCustomBackground(rig->at(0, 0, 0)), "data:image/png;base64,");
    EXPECT_TRUE(log.contains("no mask for panel style '../x'"));
    ov::sigpath::setAmpResourcesDirForTesting("");
}

TEST_F(DesignerPedals, PedalKeysAreSectionFormAndFindTheirPedalAgain) {
    const fs::path dir = writePedal("echo", "1.5", kDelayData);
    writePng(dir / "background.png", 8, 8, [](int, int) { return juce::Colours::blue; });
    const fs::path mod = writePedal("wobble", "1.5", kModData);
    writePng(mod / "background.png", 8, 8, [](int, int) { return juce::Colours::blue; });
    rig->add({"ZA2.JTM45"});
    rig->path->NewFx(rig->at(0, 0, 1), "ZemaDelay", "", "echo", false, "pedal-echo");
    rig->path->NewFx(rig->at(0, 0, 2), "ZemaModulation", "", "wobble", false, "pedal-wobble");
    rig->add({"zema.IRLoader"});
    // The chain is now head, echo, wobble, cab. Turning the dual path on puts all four on path 0
    // and copies of the head and the cab on path 1.
    rig->path->ToggleDualPath(ov::zema::DualPathNone);
    ASSERT_TRUE(rig->path->IsDualPath());
    // The delay pedal to the front of path 1.
    rig->path->ChangeFxPath(rig->at(1, 0, 1), rig->at(1, 1, 0));
    ASSERT_EQ(rig->path->getUuid(rig->at(1, 1, 0)), "pedal-echo");
    const auto map = rig->path->GetAllDistPedalBackgroundImgPathOnSigPath();
    // Both pedals have a background file, yet only the delay pedal is listed.
    ASSERT_EQ(map.size(), 1u);
    // In section form the group is 0 and the second number is the section: 0 for the shared chain,
    // 1 for path 0, 2 for path 1. The pedal at group 1, channel 1, index 0 thus becomes 0:2:0.
    EXPECT_EQ(map.begin()->first, "0:2:0");
    EXPECT_EQ(map.begin()->second, (dir / "background.png").string());
    EXPECT_EQ(ov::zema::ToStdString(rig->path->FindFirstOfDistPedalOnSigPathByPedalID("echo")), "0:2:0");
    std::string url = "https://pictures.invalid/echo.png";
    // The index is given in section form here, while the check below finds the same pedal by
    // group, channel and index.
    rig->path->SetDistBackgroundImgUrl(ov::FxIndex{0, 2, 0}, url);
    EXPECT_EQ(pedal(rig->at(1, 1, 0))->backgroundImgUrl, url);
    // Both directions of the conversion agree on every block.
    for (int g = 0; g < rig->path->GetGroupSize(); ++g)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < rig->path->GetFxSize(g, c); ++i) {
                const ov::FxIndex form = ov::sigpath::sectionFormOf(rig->model.get(), rig->at(g, c, i));
                const ov::FxIndex back = ov::sigpath::fxIndexOfSectionForm(rig->model.get(), form);
                EXPECT_EQ(ov::zema::ToStdString(back), ov::zema::ToStdString(rig->at(g, c, i)));
            }
}

} // namespace
