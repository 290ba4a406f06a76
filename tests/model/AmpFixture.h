/*
 * Gives the amp tests a common fixture. For each test it installs a block factory that hands out
 * ProcBlock objects, and takes it away again afterwards. The write helpers lay out amp folders and
 * category lists on disk, at places taken from the application's own path helpers or chosen by the
 * test. The read helpers turn a chain or a captured log into plain values that a test can compare.
 */
#pragma once
// Designed-amp folders of both generations in a temporary root, and processing block doubles
// behind BlockModel::coreFactory.
#include "app/AmpHelpers.h"
#include "app/AppTestSupport.h"
#include "engine/AudioProcessor.h"
#include "model/AmpModels.h"
#include "model/BlockModel.h"
#include "model/ModelTestSupport.h"

#include <stdexcept>
#include <string>

namespace amptest {

namespace fs = apptest::fs;
using ov::audioprocessor::ProcessParam;

// A block that the live chains accept: channel c of the output is the input times gain[c].
struct ProcBlock : modeltest::BlockDouble, ov::audioprocessor::AudioProcessor {
    // Both bases have a member called active, so each use has to name its base. The processor's
    // flag is set once here, while activate, deactivate and isActive work on the one in
    // BlockDouble.
    explicit ProcBlock(std::string id) : BlockDouble(16, std::move(id)) { AudioProcessor::active = true; }
    bool Process(ProcessParam* p) override {
        // A refused run returns before the output is touched, so whatever was in it stays.
        if (!passes) return false;
        // The limit of two matches the size of gain; output channels beyond that are not written.
        for (int c = 0; c < p->channels && c < 2; ++c) {
            // The output must have the input's length before samples are stored. An input of 0.5
            // gives 1.0 on channel 0 and 1.5 on channel 1.
            p->out[c].resizeTo(p->in[c].count);
            for (int i = 0; i < p->in[c].count; ++i) p->out[c].data[i] = p->in[c].data[i] * gain[c];
        }
        return true;
    }
    std::string name() const override { return dsp; }
    bool isActive() override { return BlockDouble::active; }
    void activate() override { BlockDouble::active = true; }
    void deactivate() override { BlockDouble::active = false; }
    float gain[2] = {2.0f, 3.0f};
    bool passes = true;
};

// The order matters: zema.cab in fourth place starts the cab half, so zema.eq and
// zema.toneMatching belong to the cab and the three blocks before it to the head.
inline const char* kHeadAndCab = R"({"sigPath": {"blocks": {"items": [
    {"id": "zema.preamp", "isActive": true, "params": [{"id": 0, "value": 0.5}]},
    {"id": "zema.tonestack", "isActive": true, "params": [{"id": 0, "value": 0.5}]},
    {"id": "zema.poweramp", "isActive": true, "params": [{"id": 0, "value": 0.5}]},
    {"id": "zema.cab", "isActive": true, "params": [{"id": 0, "value": 0.25}]},
    {"id": "zema.eq", "isActive": true, "params": [{"id": 0, "value": 0.1}, {"id": 1, "value": 0.5}]},
    {"id": "zema.toneMatching", "isActive": false, "params": [{"id": 9, "value": -1}]}
]}}})";

// A control's place in this list is its flat parameter index. With kHeadAndCab, the middle control
// points at a block in the cab half.
inline const char* kPanel = R"({"template": "t", "elements": {"items": [
    {"indexID": "zema.preamp", "paramID": "0"},
    {"indexID": "zema.eq", "paramID": "1"},
    {"indexID": "zema.preamp", "paramID": "2x"}
]}})";

class AmpRoot : public ::testing::Test {
protected:
    void SetUp() override {
        BlockModel::coreFactory = [](const std::string& id, BlockModel::CoreKind,
                                     const ov::audioprocessor::SystemParam&) -> ov::zema::IBlock* {
            // Searching backwards from position 0 tests the prefix alone: "bad.x" throws,
            // "zema.bad.x" does not. This gives tests a block that cannot be built.
            if (id.rfind("bad.", 0) == 0) throw std::invalid_argument("invalid fxid");
            // The factory keeps no pointer to the block, so releasing it is up to the receiver.
            return new ProcBlock(id);
        };
    }
    // The factory is static and outlives the fixture, so it would otherwise carry over into later
    // tests.
    void TearDown() override { BlockModel::coreFactory = nullptr; }

    static void writeJson(const fs::path& p, const Json::Value& v) { apptest::spit(p, v.toStyledString()); }

    // An amp folder; a null text leaves that file out, an empty version leaves it out of meta.
    static fs::path writeAmp(const fs::path& dir, const std::string& id, const char* version, const char* data = kHeadAndCab,
                             const char* tmpl = kPanel, const std::string& name = "Test Amp", bool icon = true) {
        // An existing folder is accepted and not emptied: writing again with a null data text
        // leaves an earlier data.json in place.
        fs::create_directories(dir);
        Json::Value meta(Json::objectValue);
        meta["id"] = id;
        meta["displayName"] = name;
        meta["description"] = "d";
        // Only a null pointer omits the key; "" is stored as an empty string.
        if (version) meta["version"] = version;
        writeJson(dir / "meta.json", meta);
        if (data) apptest::spit(dir / "data.json", data);
        if (tmpl) apptest::spit(dir / "template.json", tmpl);
        // The icon's content carries the id, so a copied icon can be traced back to its amp.
        if (icon) apptest::spit(dir / "icon.png", "PNG-" + id);
        return dir;
    }

    fs::path amp1User(const std::string& id) const { return fs::path(ZemaAmpHelper().docGlobalPresets()) / id; }
    fs::path factoryAmps() const { return root.res / "HTML" / "FactoryDefaultAmps"; }
    fs::path amp2Presets() const { return fs::path(ZemaAmp2Helper().docGlobalPresets()); }

    // cate.json of the user's second-generation amps: (category, path, ids) entries.
    void writeCate(const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>& entries,
                   const fs::path& where = {}) const {
        // This local hides the fixture member of the same name.
        Json::Value root(Json::arrayValue);
        for (const auto& [category, path, ids] : entries) {
            Json::Value e(Json::objectValue);
            e["category"] = category;
            e["category_path"] = path;
            // Set before the loop so that a category without ids still gets an empty array.
            e["amps"] = Json::Value(Json::arrayValue);
            for (const auto& id : ids) {
                Json::Value a(Json::objectValue);
                a["id"] = id;
                e["amps"].append(a);
            }
            root.append(e);
        }
        writeJson((where.empty() ? amp2Presets() : where) / "cate.json", root);
    }

    // Ids come in chain order. A null chain or one without a block list gives an empty result, the
    // same as a chain with no blocks.
    static std::vector<std::string> blockIds(const AmpChainModel* chain) {
        std::vector<std::string> out;
        if (!chain || !chain->blocks()) return out;
        for (int i = 0; i < chain->blocks()->size(); ++i) out.push_back(chain->blocks()->modelAt(i)->getStr("id"));
        return out;
    }

    // Counts lines, not occurrences: a line that holds the text twice adds one.
    static int countLines(const apptest::CaptureLogger& log, const std::string& text) {
        int n = 0;
        for (const auto& l : log.lines) n += l.find(text) != std::string::npos;
        return n;
    }

    // Constructed before SetUp and destroyed after TearDown, afresh for each test.
    apptest::TempRoot root;
};

} // namespace amptest
