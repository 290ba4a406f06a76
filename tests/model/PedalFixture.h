/*
 * Lets a test lay out pedal folders on disk and have the code under test find them and build their
 * blocks without real DSP. SetUp points the helper's static folder lists at one temporary
 * directory and installs a factory for block cores. A test then calls writePedal, runs the code it
 * checks, and may look for messages with logged. The lists and the factory are static and outlive
 * the fixture, so TearDown has to put them back before another test runs.
 */
#pragma once
// Pedal folders in a temporary root, found through the pedal helper's search folders, and a
// block registry double behind BlockModel::coreFactory.
#include "app/AppTestSupport.h"
#include "app/PedalHelper.h"
#include "model/BlockModel.h"
#include "model/ModelTestSupport.h"

#include <functional>
#include <stdexcept>

namespace modeltest {

// A six-knob design: pre-distortion, tone stage, delay, power with a side-chain mixer (the delay
// stage makes the chain use the pedal modules).
inline const char* kPedalData = R"({"sigPath": {"blocks": {"items": [
    {"id": "zema.predistortion", "isActive": true, "selected": true, "params": [{"id": 0, "value": 0.5}]},
    {"id": "zema.toneStage", "isActive": true, "params": [{"id": 5, "value": 0.004}]},
    {"id": "zema.standardDelay", "isActive": true, "params": [{"id": 1, "value": 0.002}]},
    {"id": "zema.power", "isActive": true, "params": [{"id": 5, "value": 0.8}]},
    {"id": "zema.sideChainMixer", "isActive": true, "params": [{"id": 0, "value": 1}, {"id": 1, "value": 1}]}
]}}})";
// The power element names two block ids, so it fits a power block under either of them. The last
// element names an id that no block in kPedalData has.
inline const char* kPedalTemplate = R"({"panelStyle": "Classic", "elements": {"items": [
    {"indexID": ["zema.predistortion"], "paramID": "0"},
    {"indexID": ["zema.predistortion"], "paramID": "1"},
    {"indexID": ["zema.toneStage"], "paramID": "2"},
    {"indexID": ["zema.toneStage"], "paramID": "3"},
    {"indexID": ["zema.power", "zema.sideChainPower"], "paramID": "5"},
    {"indexID": ["zema.nothing"], "paramID": "0"}
]}})";

class PedalRoot : public ::testing::Test {
protected:
    void SetUp() override {
        pedals = root.root / "pedals";
        apptest::fs::create_directories(pedals);
        // The names and the full-path flags go together entry by entry, so both lists are saved,
        // replaced and restored as a pair.
        savedNames = ZemaDistortionHelper::m_distFolderNames;
        savedFlags = ZemaDistortionHelper::m_distFolderNameIsFullPath;
        ZemaDistortionHelper::m_distFolderNames = {pedals.string()};
        ZemaDistortionHelper::m_distFolderNameIsFullPath = {true};
        // The lambda holds this, so it must not be called once the fixture is gone; TearDown
        // clears it. makeCore is looked up at call time, which lets a test set it after SetUp has
        // run.
        BlockModel::coreFactory = [this](const std::string& id, BlockModel::CoreKind,
                                         const ov::audioprocessor::SystemParam&) -> ov::zema::IBlock* {
            // rfind with position 0 is a prefix test: "bad.x" throws, "x.bad." does not.
            if (id.rfind("bad.", 0) == 0) throw std::invalid_argument("invalid fxid");
            if (makeCore) return makeCore(id);
            return new BlockDouble(16, id);
        };
    }
    void TearDown() override {
        BlockModel::coreFactory = nullptr;
        ZemaDistortionHelper::m_distFolderNames = savedNames;
        ZemaDistortionHelper::m_distFolderNameIsFullPath = savedFlags;
    }

    // Writes a pedal folder; a null text leaves that file out.
    apptest::fs::path writePedal(const std::string& id, const char* version = "1.5", const char* data = kPedalData,
                                 const char* tmpl = kPedalTemplate, const apptest::fs::path& under = {}) {
        const apptest::fs::path dir = (under.empty() ? pedals : under) / id;
        apptest::fs::create_directories(dir);
        Json::Value meta(Json::objectValue);
        meta["id"] = id;
        meta["displayName"] = "Name of " + id;
        // A null version leaves out the field, while meta.json itself is still written.
        if (version) meta["version"] = version;
        apptest::spit(dir / "meta.json", meta.toStyledString());
        if (data) apptest::spit(dir / "data.json", data);
        if (tmpl) apptest::spit(dir / "template.json", tmpl);
        apptest::spit(dir / "icon.png", "PNG!");
        return dir;
    }

    bool logged(const std::string& text) const {
        for (const auto& l : log.lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    apptest::TempRoot root;
    apptest::CaptureLogger log;
    apptest::fs::path pedals;
    std::function<ov::zema::IBlock*(const std::string&)> makeCore;
    std::list<std::string> savedNames;
    std::list<bool> savedFlags;
};

} // namespace modeltest
