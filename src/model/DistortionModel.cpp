/*
 * Loads a pedal folder into a block chain and a control panel, and routes knob movements from the
 * panel to the chain. loadWithPack checks the version and the chain data first, then sets the
 * identity, upgrades old blocks, rebuilds the chain through deserializeJson and finally fills the
 * panel from the template. Knob changes go through getEffectBlock, which matches the ids a control
 * lists against the blocks in the chain. The delay and modulation models reuse all this and differ
 * in the pedal type they pass, which selects the folder and the output trim.
 */
#include "model/DistortionModel.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/TextUtils.h"
#include "model/BlockModel.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

using ov::json::member;

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads a JSON file of a pedal folder; false when it is missing or does not parse.
bool readJson(const std::string& path, Json::Value& out) {
    std::string text;
    if (!ProductHelper::fileExistsAtPath(path) || !ProductHelper::readFileAsData(path, text)) return false;
    return ov::json::parseQuiet(text, out);
}

} // namespace

// compareVersionText: the one of the effect catalogue (engine/EffectCatalogue.cpp).

// ---- model -------------------------------------------------------------------------------------

OVProperties DistortionModel::defaults() const {
    // Each call creates its own chain and panel, so two models built from these defaults do not
    // share them.
    auto* chain = new SigPathModel();
    chain->init();
    auto* face = new DistPanelModel();
    face->init();
    return {{"sigPath", OVModelValue(chain)}, {"controlPanel", OVModelValue(face)}};
}

DistortionModel::~DistortionModel() = default;
ZemaDelayModel::~ZemaDelayModel() = default;
ZemaModulationModel::~ZemaModulationModel() = default;

void DistortionModel::init() { OVModel::init(); }

DistPanelModel* DistortionModel::panel() const {
    OVVariantPtr v = get("controlPanel");
    // Null when the property is absent or holds another kind of model, so callers have to check.
    return v ? dynamic_cast<DistPanelModel*>(v->toModel()) : nullptr;
}

SigPathModel* DistortionModel::sigPath() {
    // The mutex has to be recursive: deserializeJson already holds it when it calls this method.
    std::lock_guard<ov::PiRecursiveMutex> g(modelMutex);
    OVVariantPtr v = get("sigPath");
    return v ? dynamic_cast<SigPathModel*>(v->toModel()) : nullptr;
}

OVCollection* DistortionModel::blocks() {
    SigPathModel* s = sigPath();
    return s ? s->blocks() : nullptr;
}

void DistortionModel::deserializeJson(const Json::Value& json) {
    if (!json.isObject()) {
        OVLOG(2, "%s::deserializeJson error, not an object", description().c_str());
        return;
    }
    if (!member(json, "sigPath").isObject()) {
        OVLOG(2, "%s::deserializeJson error, sigPath is not an object", description().c_str());
        return;
    }
    std::lock_guard<ov::PiRecursiveMutex> g(modelMutex);
    deserializePropertiesFromJson({"sigPath"}, json);
    // The chain is fetched after the properties are read, so the trim goes to the core of the
    // chain that is now in place.
    SigPathModel* chain = sigPath();
    ov::zema::ISigPath* core = chain ? chain->core : nullptr;
    if (!core) {
        OVLOG(2, "core is null.");
        return;
    }
    // Only type 0, distortion, gets the adjustment of -30. The other types remove it.
    if (pedalType() == 0) core->addVolumeAdjust(-30);
    else core->removeVolumeAdjust();
}

Json::Value DistortionModel::serializeToJson() const {
    std::lock_guard<ov::PiRecursiveMutex> g(modelMutex);
    Json::Value out = serializeJsonProperties({"sigPath"});
    DistPanelModel* p = panel();
    out["panelStyle"] = p ? p->getStr("panelStyle") : std::string();
    return out;
}

// ---- folders -----------------------------------------------------------------------------------

std::string DistortionModel::folderOfZemaAmps() {
    return ProductHelper::pathConcatV2(ZemaDistortionHelper().docPath(), {"GlobalPresets"});
}

std::string DistortionModel::versionOfZemaAmpInPack(const std::string& folder) {
    return ov::json::str(member(ZemaDistortionHelper::metaDictionaryOfAmpPack(folder), "version"));
}
std::string DistortionModel::idOfZemaAmpInPack(const std::string& folder) {
    return ov::json::str(member(ZemaDistortionHelper::metaDictionaryOfAmpPack(folder), "id"));
}
std::string DistortionModel::nameOfZemaAmpInPack(const std::string& folder) {
    return ov::json::str(member(ZemaDistortionHelper::metaDictionaryOfAmpPack(folder), "displayName"));
}

// Every lookup by id goes through the helper, which refuses an id that is not one path part.
std::string DistortionModel::folderOfZemaDist(const std::string& id) { return folderOfZemaDist(id, 0); }
std::string DistortionModel::folderOfZemaDist(const std::string& id, int type) {
    return ZemaDistortionHelper::folderOfPreset(id, type);
}
std::string DistortionModel::folderOfZemaPedal(const std::string& id, int type) {
    return ZemaDistortionHelper::folderOfPreset(id, type);
}

// The base class finds its folder through the virtual folderOfZemaDist, while the two subclasses
// ask the helper directly, so overriding that method changes only this loader. An empty folder
// ends in the exception thrown by loadWithPack.
void DistortionModel::loadWithId(const std::string& id) { loadWithPack(folderOfZemaDist(id), 0); }
void ZemaDelayModel::loadWithId(const std::string& id) { loadWithPack(ZemaDistortionHelper::folderOfPreset(id, 1), 1); }
void ZemaModulationModel::loadWithId(const std::string& id) {
    loadWithPack(ZemaDistortionHelper::folderOfPreset(id, 2), 2);
}

namespace {
std::string backgroundIn(const std::string& folder) {
    // An empty result means no picture, whether the folder is unknown or the file is missing.
    if (folder.empty()) return {};
    const std::string p = ProductHelper::pathConcatV2(folder, {"background.png"});
    return ProductHelper::fileExistsAtPath(p) ? p : std::string();
}
} // namespace

std::string DistortionModel::getBackgroundImgPath() { return backgroundIn(folderOfZemaDist(getStr("ampId"), 0)); }
std::string ZemaDelayModel::getBackgroundImgPath() { return backgroundIn(folderOfZemaPedal(getStr("ampId"), 1)); }
std::string ZemaModulationModel::getBackgroundImgPath() {
    return backgroundIn(folderOfZemaPedal(getStr("ampId"), 2));
}

std::string DistortionModel::iconOfAmpWithPack(const std::string& folder) {
    if (folder.empty()) return {};
    std::string bytes;
    const std::string p = ProductHelper::pathConcatV2(folder, {"icon.png"});
    if (!ProductHelper::fileExistsAtPath(p) || !ProductHelper::readFileAsData(p, bytes)) return {};
    // The picture is returned inline as a data URI, so whoever shows it needs no access to the
    // pedal folder.
    return "data:image/png;base64," + crypto::Encryptor::Base64Encode(bytes);
}

std::string DistortionModel::iconOfPresetWithId(const std::string& id, int type) {
    // In the legacy case the type is ignored and the icon is looked up in the distortion folder.
    if (ZemaDistortionHelper::legacyVersion()) return iconOfAmpWithPack(folderOfZemaDist(id));
    return iconOfAmpWithPack(folderOfZemaPedal(id, type));
}

bool DistortionModel::isTaggedWith(const std::string& tag, int type) {
    // A tag is simply a file name in the pedal's folder. It is checked before being joined to the
    // path, so that it cannot lead out of that folder. The folder comes from the current "ampId",
    // which must therefore be set before this call.
    if (!ProductHelper::isSafePathComponent(tag)) return false;
    const std::string folder = folderOfZemaDist(getStr("ampId"), type);
    if (folder.empty()) return false;
    return ProductHelper::fileExistsAtPath(ProductHelper::pathConcatV2(folder, {tag}));
}

// ---- loading -----------------------------------------------------------------------------------

void DistortionModel::loadWithPack(const std::string& folder, int type) {
    ScopeLogger scope(__FILE__, __LINE__, "loadWithPack");
    if (folder.empty()) {
        OVLOG(2, "loadWithPack error, no pedal folder");
        throw DistortionModelExceptionTypeInvalidFileFormat;
    }
    // 1. Version. A version of another type than text or number is a broken file.
    const Json::Value meta = ZemaDistortionHelper::metaDictionaryOfAmpPack(folder);
    const Json::Value& version = member(meta, "version");
    // A missing version passes this check; only a value of the wrong type is refused.
    if (!version.isNull() && !version.isString() && !version.isNumeric()) {
        OVLOG(2, "loadWithPack error, meta version is not text");
        throw DistortionModelExceptionTypeInvalidFileFormat;
    }
    const std::string ampVersion = ov::json::str(version);
    OVLOG(4, "ampVersion= %s, appVersion= %s", ampVersion.c_str(), kPedalFormatVersion);
    // The comparison is numeric by component: with a format version of "1.5", a pedal marked "1.4"
    // loads, while "1.5.1" and "1.10" are refused.
    if (compareVersionText(ampVersion, kPedalFormatVersion) > 0) {
        OVLOG(2, "ampVersion(%s) is larger than appVersion(%s)", ampVersion.c_str(), kPedalFormatVersion);
        throw DistortionModelExceptionTypeNeedNewVersion;
    }

    // The data file is checked before anything changes, so a broken pedal leaves the model whole.
    Json::Value data;
    if (!readJson(ProductHelper::pathConcatV2(folder, {"data.json"}), data) || !data.isObject() ||
        !member(data, "sigPath").isObject()) {
        OVLOG(2, "throw DistortionModelExceptionTypeInvalidFileFormat");
        throw DistortionModelExceptionTypeInvalidFileFormat;
    }
    const Json::Value& blockList = member(member(member(data, "sigPath"), "blocks"), "items");
    // The upgrade step further down walks an array or an object, so any other kind of list is
    // refused here, while the model is still unchanged. An absent list is accepted.
    if (!blockList.isNull() && !blockList.isArray() && !blockList.isObject()) {
        OVLOG(2, "throw DistortionModelExceptionTypeInvalidFileFormat");
        throw DistortionModelExceptionTypeInvalidFileFormat;
    }

    // 2-5. Identity, icon and markers.
    const std::string id = idOfZemaAmpInPack(folder);
    const std::string name = nameOfZemaAmpInPack(folder);
    const std::string icon = iconOfAmpWithPack(folder);
    OVLOG(4, "ampId= %s, ampName= %s, icon stream size= %d", id.c_str(), name.c_str(), int(icon.size()));
    // The icon is stored inside the panel object, which does not replace the "controlPanel"
    // property itself. That is why the property change is announced by hand below.
    if (DistPanelModel* p = panel()) p->set("iconImage", __OVValue__(icon));
    set("ampId", __OVValue__(id));
    set("ampName", __OVValue__(name));
    triggerPropertyChange("controlPanel", OVArgs{{"newValue", (*this)["controlPanel"]}});
    const std::string prefix = kMarkerPrefix;
    // isTaggedWith finds the folder through "ampId", so this has to follow the set call above;
    // earlier it would test the previously loaded pedal. Either marker is enough, and the download
    // marker is tried only when the user marker is absent.
    bool tagged = isTaggedWith(prefix + ".zemaamp.user", type);
    if (!tagged) tagged = isTaggedWith(prefix + ".zemaamp.download", type);
    set("isCustomOrDownloaded", __OVValue__(tagged));

    // 6-8. The chain, upgraded from older designer versions.
    Json::Value& items = data["sigPath"]["blocks"]["items"];
    // Runs on the raw JSON, before the block models are built from it. Entries that are not
    // objects are left alone. Each upgraded block is also deselected, with "false" stored as text,
    // not as a boolean.
    auto upgrade = [](Json::Value& block) {
        if (!block.isObject()) return;
        letCompatibleWithOldPreset(block);
        block["selected"] = "false";
    };
    if (items.isArray())
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) upgrade(items[i]);
    else if (items.isObject())
        for (const auto& n : items.getMemberNames()) upgrade(items[n]);
    deserializeJson(data);

    // 9-11. The panel.
    Json::Value tmpl;
    // The template is optional: without a readable one the load still succeeds, with the new chain
    // and icon but without a new panel layout.
    if (!readJson(ProductHelper::pathConcatV2(folder, {"template.json"}), tmpl) || !tmpl.isObject()) return;
    const bool inUserFolder =
        juce::File(juce::String::fromUTF8(folder.c_str()))
            .isAChildOf(juce::File(juce::String::fromUTF8(ZemaDistortionHelper().docPath().c_str())));
    if ((type == 1 || type == 2) && inUserFolder) {
        const Json::Value& list = member(member(tmpl, "elements"), "items");
        // Entries 2 and 4 are addressed below, so at least five must exist; indexing past the end
        // of a mutable JSON array would add null entries. Too short a list is only logged, and the
        // template is still applied.
        if (!list.isArray()) {
            OVLOG(2, "template.json lacks data !!");
        } else if (list.size() <= 4) {
            OVLOG(2, "should have 6 knobs on control pannel !!");
        } else if (type == 2) {
            // For modulation pedals in the user folder, the third control is tied to parameter 0
            // of the side chain mixer and the fifth to parameter 5 of the power block. Parameter 5
            // is the one that setParameterAtIndex also passes on to the mixer.
            Json::Value& knobs = tmpl["elements"]["items"];
            Json::Value mixer(Json::arrayValue), power(Json::arrayValue);
            mixer.append("zema.sideChainMixer");
            power.append("zema.power");
            power.append("zema.sideChainPower");
            if (knobs[2].isObject()) {
                knobs[2]["indexID"] = mixer;
                knobs[2]["paramID"] = "0";
            }
            if (knobs[4].isObject()) {
                knobs[4]["indexID"] = power;
                knobs[4]["paramID"] = "5";
            }
        }
    }
    if (DistPanelModel* p = panel()) p->deserializeJson(tmpl);
}

void DistortionModel::letCompatibleWithOldPreset(Json::Value& block) {
    // Touches only the block named by delay2Name, whatever the case of its id. There are two
    // independent upgrades, and the order counts: the first may add parameters 13 and 14, which
    // the second then sets.
    if (!block.isObject() || !sameIgnoringCase(ov::json::str(member(block, "id")), BlockModel::delay2Name)) return;
    Json::Value& params = block["params"];
    if (!params.isNull() && !params.isArray()) return; // not ours to repair
    // The test is on the number of entries, not on their ids. A list of 12 grows to 15, and null
    // parameters become an array holding just these three.
    if (params.size() < 15) {
        OVLOG(1, "upgrade param");
        for (int id : {12, 13, 14}) {
            Json::Value e(Json::objectValue);
            e["id"] = id;
            e["value"] = 0;
            params.append(e);
        }
    }
    for (Json::ArrayIndex i = 0; i < params.size(); ++i) {
        const Json::Value& e = params[i];
        // The id must be a real number; the text "5" is passed over.
        if (ov::json::integer(member(e, "id")) != 5 || !member(e, "id").isNumeric()) continue;
        const Json::Value& v = member(e, "value");
        // Compares in thousandths, so rounding noise in the stored value does not matter: 0.0041
        // gives 4.1, rounds to 4 and matches, while 0.005 gives 5 and is skipped.
        if (!v.isNumeric() || std::nearbyint(v.asDouble() * 1000.0) != 4.0) continue;
        OVLOG(1, "remove Reverb");
        params[i]["value"] = 0.0;
        // Parameter 5 has just been cleared; its companions follow, with 4 set to 0 and 13 and 14
        // to 0.5. Parameter 12 keeps its value.
        for (Json::ArrayIndex k = 0; k < params.size(); ++k) {
            if (!params[k].isObject()) continue;
            const int pid = ov::json::integer(member(params[k], "id"));
            if (pid == 4) params[k]["value"] = 0;
            else if (pid == 13 || pid == 14) params[k]["value"] = 0.5;
        }
        // The first match settles the whole block, so later entries need no look.
        break;
    }
}

std::vector<std::string> DistortionModel::splitOfString(const std::string& text, char delimiter) {
    // The leading :: is essential: without it the name would resolve to this method, which would
    // call itself without end.
    return ::splitOfString(text, delimiter);
}

// ---- parameters and knobs ----------------------------------------------------------------------

namespace {
// Gives null for a missing collection and for an entry that is not a BlockModel, so the loops can
// skip such entries.
BlockModel* blockAt(OVCollection* c, int i) { return c ? dynamic_cast<BlockModel*>(c->modelAt(i)) : nullptr; }
// Ids are compared with exact case, and the earliest block in the chain wins.
BlockModel* firstWithId(OVCollection* c, const std::string& id) {
    for (int i = 0; c && i < c->size(); ++i)
        if (BlockModel* b = blockAt(c, i); b && b->getStr("id") == id) return b;
    return nullptr;
}
} // namespace

float DistortionModel::getDspParameterAtIndex(const std::string& blockId, int index) {
    BlockModel* b = firstWithId(blocks(), blockId);
    // An unknown block reads as 0, which a caller cannot tell from a real value of 0. The setter
    // below ignores an unknown block in the same way.
    return b ? b->paramValueForIndex(index) : 0.0f;
}

void DistortionModel::setDspParameterAtIndex(const std::string& blockId, int index, float value) {
    if (BlockModel* b = firstWithId(blocks(), blockId)) b->setParamValueTo(value, index);
}

// Finds the block that a knob controls. A control may list several ids separated by commas, and
// the choice among them depends on whether any of them is a modulation stage. Null means a bad
// knob number, no panel, or none of the ids in the chain.
BlockModel* DistortionModel::getEffectBlock(int knob) {
    DistPanelModel* p = panel();
    OVCollection* controls = p ? p->elements() : nullptr;
    if (!controls || knob < 0 || knob >= controls->size()) return nullptr;
    OVModel* control = controls->modelAt(knob);
    if (!control) return nullptr;
    const std::vector<std::string> ids = splitOfString(control->getStr("indexID"), ',');
    OVCollection* c = blocks();
    const bool modulation = std::any_of(ids.begin(), ids.end(), [](const std::string& id) {
        return BlockModel::isMod1StagePresetID(id) || BlockModel::isMod2StagePresetID(id);
    });
    // Modulation knobs follow the active stage. With the first-stage block off and the
    // second-stage block on, the knob moves the second; when both are on, the first wins.
    if (modulation) {
        BlockModel *first = nullptr, *second = nullptr;
        for (const std::string& id : ids) {
            if (first && second) break;
            BlockModel* b = firstWithId(c, id);
            if (!b) continue;
            if (BlockModel::isMod1StagePresetID(id)) {
                if (!first) first = b;
            } else if (BlockModel::isMod2StagePresetID(id)) {
                if (!second) second = b;
            }
        }
        if (first && first->isActive()) return first;
        if (second && second->isActive()) return second;
        // With neither stage active the knob still edits the first-stage block, and the result is
        // null if the chain has none.
        return first;
    }
    // For other blocks the order of the ids decides, not the order of the chain, and whether a
    // block is active plays no part.
    for (const std::string& id : ids)
        if (BlockModel* b = firstWithId(c, id)) return b;
    return nullptr;
}

void DistortionModel::setParameterAtIndex(int knob, float value) {
    BlockModel* block = getEffectBlock(knob);
    if (!block) return;
    // The panel, its elements and the control need no further checks: getEffectBlock returns a
    // block only after finding all three.
    OVModel* control = panel()->elements()->modelAt(knob);
    // atoi yields 0 for text that is not a number, so an empty "paramID" addresses parameter 0.
    const int p = std::atoi(control->getStr("paramID").c_str());
    block->setParamValueTo(value, p);
    ov::zema::IBlock* core = block->core;
    if (!core) {
        OVLOG(2, "pIBlock is null !!!");
        return;
    }
    const std::string dspId = core->getId();
    std::string blockId;
    // Looks up the table backwards, from the core's registry id to the block id. If several block
    // ids share a registry id, the first one met is taken.
    for (const auto& [key, registryId] : BlockModel::blockMappingTable)
        if (registryId == dspId) {
            blockId = key;
            break;
        }
    if (blockId.empty()) {
        OVLOG(2, "wrong dspId: %s", dspId.c_str());
        return;
    }
    // Everything below concerns only parameter 5 of a power block, whose value has to be repeated
    // on the side chain mixer.
    if (p != 5 || !BlockModel::isPedalPowerModuleID(blockId)) return;
    OVCollection* c = blocks();
    BlockModel *power = nullptr, *mixer = nullptr;
    for (int i = 0; c && i < c->size(); ++i) {
        BlockModel* b = blockAt(c, i);
        if (!b) continue;
        // The loop does not stop at a match, so with several power blocks or mixers the last in
        // the chain is used.
        if (BlockModel::isPedalPowerModuleID(b->getStr("id"))) power = b;
        if (b->getStr("id") == BlockModel::sideChainMixerName) mixer = b;
    }
    // Turning the knob to 0.3 stores 0.3 in parameter 5 of the power block, which is read back
    // here and written to parameter 1 of the mixer. Index 5 needs at least six parameters; with
    // fewer, or with no core, the mixer gets 1.0.
    float level = 1.0f;
    if (power && power->core) {
        if (power->core->paramCount() >= 6) level = power->paramValueForIndex(5);
        else OVLOG(2, "can't get DelayStage kELevel !!!");
    }
    if (mixer) mixer->setParamValueTo(level, 1);
    else OVLOG(2, "no ZemaPedal.SideChainMixer on signal path !!!");
}
