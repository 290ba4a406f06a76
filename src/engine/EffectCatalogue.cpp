/*
 * Fills the catalogue of effect descriptors and turns a chosen descriptor into a live effect.
 * initFxDescriptors registers registry effects first, then designed amps, designed pedals and the
 * pedals of the bundle's effect list. A designed amp's descriptor name carries the amp id plus
 * markers, and ampId later cuts that name back to find the pack folder. For these designs createFx
 * depends on the static hooks defined here, which start empty and have to be set before an effect
 * can be made. The createWith methods read a pack and drive a build object step by step until
 * release hands over the effect.
 */
#include "app/TextUtils.h"
#include "platform/CLocale.h"
#include "engine/EffectCatalogue.h"

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/ZemaZa2Helper.h"
#include "platform/paths/Paths.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/RuvoSoundFlowModel.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

using ov::engine::fromUtf8;
using ov::engine::toUtf8;
using ov::json::member;

std::function<CFx*(ZemaAmpDescriptor&)> ZemaAmpDescriptor::factory;
std::function<CFx*(ZemaAmp2Descriptor&)> ZemaAmp2Descriptor::factory;
std::function<std::unique_ptr<IZemaAmpBuild>(ZemaAmpDescriptor&)> ZemaAmpDescriptor::buildMaker;
std::function<std::unique_ptr<IZemaAmp2Build>(ZemaAmp2Descriptor&)> ZemaAmp2Descriptor::buildMaker;
std::function<CFx*(ZemaPedalDescriptor&)> ZemaPedalDescriptor::factory;

// The unique_ptr covers the channel setup only; dsp.release() then passes the raw pointer to the
// FxAmpHead, so the local no longer deletes it.
CFx* FxAmpHeadDescriptor::createFx() {
    auto dsp = std::make_unique<DSPLib::MultiChannelFx>(toUtf8(m_name));
    dsp->setChannels(2);
    auto* head = new FxAmpHead(this, dsp.release());
    head->ampLink = true;
    return head;
}

CFx* FxAmpCabDescriptor::createFx() {
    auto dsp = std::make_unique<DSPLib::MultiChannelFx>(toUtf8(m_name));
    dsp->setChannels(2);
    auto* cab = new FxAmpCab(this, dsp.release());
    cab->stereoOut = false;
    return cab;
}

// "a1@@AmpHead" gives "a1". A name without the marker is returned whole.
std::string ZemaAmpDescriptorBase::ampId() const {
    const std::string n = toUtf8(m_name);
    const auto at = n.find("@@");
    return at == std::string::npos ? n : n.substr(0, at);
}

// The "##" search has to come first: "a1##AMP2@@AmpCab" gives "a1", while cutting at "@@" would
// leave "a1##AMP2". Names without "##", such as "a1@@AmpCab", fall back to the "@@" cut.
std::string ZemaAmp2Descriptor::ampId() const {
    const std::string n = toUtf8(m_name);
    auto at = n.find("##");
    if (at == std::string::npos) at = n.find("@@");
    return at == std::string::npos ? n : n.substr(0, at);
}

namespace {

// The version of first-generation amps this program reads.
const char* const kZemaAmpAppVersion = "1.6";

// False when the file cannot be read or its text does not parse; an unreadable file leaves out
// untouched. The callers differ in what they make of a failure: data.json is required,
// template.json is optional.
bool readJsonWhole(const std::string& path, Json::Value& out) {
    std::string text;
    return ProductHelper::readFileAsData(path, text) && ov::json::parseQuiet(text, out);
}

} // namespace

// A set factory has the last word: its result is returned even when null, and buildMaker is not
// tried. Otherwise the build lives only as long as createWith runs, including when that call
// leaves by an exception, so the effect has to be taken out with release. An empty buildMaker or a
// null build ends in the log line and nullptr.
CFx* ZemaAmpDescriptor::createFx() {
    if (factory) return factory(*this);
    if (buildMaker)
        if (auto build = buildMaker(*this)) return createWith(*build);
    OVLOG(2, "ZemaAmpDescriptor::createFx error, no amp effect for %s", toUtf8(m_name).c_str());
    return nullptr;
}

// Checks the pack version first, then sets the identity, then loads the model. Both error exits go
// through throwModelError, which does not return, so the code after each check can rely on the
// condition it tested.
CFx* ZemaAmpDescriptor::createWith(IZemaAmpBuild& build) {
    const std::string id = ampId();
    const std::string folder = ZemaAmpHelper::folderOfZemaAmp(id);

    const std::string version = build.versionInPack(folder);
    // strtod follows the current locale's decimal separator; where that is a comma, "1.6" would be
    // read as 1. The scope object is therefore created before both conversions and lasts until the
    // method returns.
    const ov::platform::CLocaleScope cLocale;
    // These floats serve the log lines only. "1.10" becomes 1.1 here, which is less than 1.6, so
    // they cannot decide which version is newer.
    const float ampVersion = float(std::strtod(version.c_str(), nullptr));
    const float appVersion = float(std::strtod(kZemaAmpAppVersion, nullptr));
    OVLOG(4, "ampVersion= %f, appVersion= %f", double(ampVersion), double(appVersion));
    // Versions compare by their numbered parts, so "1.10" counts as newer than "1.6".
    if (compareVersionText(version, kZemaAmpAppVersion) > 0) {
        OVLOG(2, "ampVersion(%f) is larger than appVersion(%f)", double(ampVersion), double(appVersion));
        build.throwModelError(0);
    }

    const std::string packId = build.idInPack(folder);
    const std::string packName = build.nameInPack(folder);
    const std::string icon = build.iconWithPack(folder);
    OVLOG(4, "ampId= %s, ampName= %s, icon stream size= %d", packId.c_str(), packName.c_str(), int(icon.size()));
    build.setIdentity(icon, packId, packName);

    Json::Value data;
    // The empty folder is tested first, so no path is built from it. The root must also be an
    // object, because the string-keyed lookups below need one.
    if (folder.empty() || !readJsonWhole(ProductHelper::pathConcatV2(folder, {"data.json"}), data) || !data.isObject()) {
        OVLOG(2, "throw AmpModelExceptionTypeInvalidFileFormat");
        build.throwModelError(1);
    }
    build.removeReverbNoiseGate(data);
    // The non-const operator[] inserts a null member when the key is absent, so each level is
    // checked for its type before the next one is opened. A pack without this structure passes
    // through with nothing deselected.
    Json::Value& sigPath = data["sigPath"];
    if (sigPath.isObject()) {
        Json::Value& blocks = sigPath["blocks"];
        if (blocks.isObject()) {
            Json::Value& items = blocks["items"];
            if (items.isArray())
                for (auto& item : items)
                    if (item.isObject()) item["selected"] = false;
        }
    }
    // Edits data in place, so it has to run before deserializeJson reads the values.
    build.migrateAmpEQLevelValue(data, ZemaAmpHelper::versionOfZemaAmpInPack(folder));
    build.deserializeJson(data);

    // A missing or unparsable template is no error: the template step is skipped and the amp is
    // released with what data.json gave it.
    Json::Value tmpl;
    if (readJsonWhole(ProductHelper::pathConcatV2(folder, {"template.json"}), tmpl)) build.deserializeTemplate(tmpl);
    return build.release();
}

CFx* ZemaAmp2Descriptor::createFx() {
    if (factory) return factory(*this);
    if (buildMaker)
        if (auto build = buildMaker(*this)) return createWith(*build);
    OVLOG(2, "ZemaAmp2Descriptor::createFx error, no amp effect for %s", toUtf8(m_name).c_str());
    return nullptr;
}

// Refreshes the category maps from cate.json, works out the amp's folder and loads it. Unlike the
// first generation's loader, it raises no model error of its own: problems are logged and the
// build is still released.
CFx* ZemaAmp2Descriptor::createWith(IZemaAmp2Build& build) {
    std::string cate = ZemaAmp2Helper().docGlobalPresets();
    ProductHelper::appendBackslashToPath(cate);
    cate += "cate.json";
    Json::Value root;
    if (!ov::json::parseQuiet(ZemaAmp2Helper::decryptCateJson(cate), root)) {
        OVLOG(2, "parse fail");
        // Drops whatever a failed parse left behind. Loading goes on, and a bundled amp does not
        // need the maps, since its folder is made from its id.
        root = Json::Value();
    }
    // emplace keeps the first value for a key, so a category path listed twice also keeps its
    // first category name.
    std::map<std::string, std::string> idToPath, pathToCategory;
    ov::json::forEachEntry(root, [&](const Json::Value& entry) {
        if (!entry.isObject()) return;
        const std::string path = ov::json::str(member(entry, "category_path"));
        pathToCategory.emplace(path, ov::json::str(member(entry, "category")));
        const Json::Value& amps = member(entry, "amps");
        if (!amps.isArray()) return;
        // An amp listed twice belongs to its first category, as the category lookup answers.
        for (const auto& amp : amps) idToPath.emplace(ov::json::str(member(amp, "id")), path);
    });
    // Has to happen before categoryPathOf is asked below, since that lookup answers from these
    // maps. Both locals are moved from and must not be read afterwards.
    build.replaceCategoryMaps(std::move(idToPath), std::move(pathToCategory));

    const std::string id = ampId();
    build.setRemote(false);
    if (!build.hasCategoryLookup()) OVLOG(2, "cb is null");

    std::string folder;
    if (ZemaAmp2Helper::isBundleFxAmp(id)) {
        // The id becomes a folder name under the bundled amps, so it is used only if it passes as
        // a single path component. A refused id leaves folder empty, which skips loadWithPack; the
        // caller then gets the effect without a loaded pack.
        if (ProductHelper::isSafePathComponent(id)) {
            folder = ZemaAmp2Helper::bundleFactoryDefaultAmps();
            ProductHelper::appendBackslashToPath(folder);
            folder += id;
        } else {
            OVLOG(2, "amp 2 path refused: %s", id.c_str());
        }
    } else {
        folder = ZemaAmp2Helper::docGlobalPresetItem(build.categoryPathOf(id), id);
    }
    if (!folder.empty()) build.loadWithPack(folder);
    return build.release();
}

// Pedals have no build step to fall back on: without a factory the result is nullptr.
CFx* ZemaPedalDescriptor::createFx() {
    if (factory) return factory(*this);
    OVLOG(2, "ZemaPedalDescriptor::createFx error, no pedal effect for %s", toUtf8(m_name).c_str());
    return nullptr;
}

namespace {

namespace fs = std::filesystem;
using ov::json::member;

// Sets the manager before handing the descriptor over, so it is already linked when
// AdoptDescriptor receives it.
void add(FxDescriptorManager* m, IFxDescriptor* d) {
    d->setManager(m);
    m->AdoptDescriptor(d);
}

// Appends the "id" of every element of every category's "amps" array with the given type.
void collectUserAmps(const std::string& text, const char* type, Json::Value& list) {
    Json::Value root;
    if (!ov::json::parseQuiet(text, root)) {
        OVLOG(2, "RuvoSoundFlowModel::initFxDescriptors error, parse fail");
        return;
    }
    ov::json::forEachEntry(root, [&](const Json::Value& category) {
        const Json::Value& amps = member(category, "amps");
        if (!amps.isArray()) return;
        for (const auto& amp : amps) {
            const Json::Value& ampId = member(amp, "id");
            // Entries without a usable id are dropped here without a log line, so the amp loop's
            // "amp without id" message can only concern the bundled list.
            if (!ampId.isString() || ampId.asString().empty()) continue;
            // Builds a fresh entry with just the id and the caller's type; other fields of the
            // user's file, including a type of its own, are not carried over.
            Json::Value e(Json::objectValue);
            e["id"] = ampId.asString();
            e["type"] = type;
            list.append(e);
        }
    });
}

// Uses the error_code overloads, so a missing or unreadable directory ends the listing instead of
// throwing; folders found up to then are kept. The order of the result is whatever the file system
// delivers.
std::vector<fs::path> subfolders(const fs::path& p) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return out;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) out.push_back(it->path());
    return out;
}

} // namespace

void RuvoSoundFlowModel::initFxDescriptors(FxDescriptorManager* m) {
    if (!m) return;
    ScopeLogger scope(__FILE__, __LINE__, "RuvoSoundFlowModel::initFxDescriptors");

    // Registry effects.
    for (const std::string& id : DSPLib::GetFxIds()) {
        // compare looks at no more than the first five characters and handles shorter ids too:
        // "RUV" differs from "RUVE." and stays in.
        if (id.compare(0, 5, "RUVE.") == 0) continue;
        const std::wstring w = fromUtf8(id);
        // The listed cabinet ids are tested before the expansion pack check, so they get a cab
        // descriptor whatever that check would say.
        if (id == "zema.cab2" || id == "zema.cab2celestion" || id == "zema.IRLoader" || id == "ZA2.KorvexCab")
            add(m, new FxAmpCabDescriptor(w));
        else if (ZemaZa2Helper::isExpansionPackAmp(w))
            add(m, new FxAmpHeadDescriptor(w));
        else
            add(m, new FxDescriptor(w));
    }

    // Amp list of the companion amp products.
    Json::Value ampList(Json::arrayValue);
    {
        // The bundled amps go into the list first, then the user's first-generation and
        // second-generation amps. This order matters, because the default amps below are taken
        // from the first candidates met. A bundled list that fails to parse is logged and the user
        // lists are still read.
        std::string path = ZemaAmpHelper::bundleFactoryDefaultAmps();
        ProductHelper::appendBackslashToPath(path);
        Json::Value root;
        if (!ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(path + "cate.json"), root)) {
            OVLOG(2, "RuvoSoundFlowModel::initFxDescriptors error, parse fail");
        } else {
            ov::json::forEachEntry(root, [&](const Json::Value& category) {
                const Json::Value& amps = member(category, "amps");
                if (amps.isArray())
                    for (const auto& amp : amps) ampList.append(amp);
            });
        }
        std::string doc1 = ZemaAmpHelper().docPath();
        ProductHelper::appendBackslashToPath(doc1);
        collectUserAmps(ZemaAmp2Helper::decryptCateJson(doc1 + "cate.idx"), "ZemaAmp", ampList);
        std::string doc2 = ZemaAmp2Helper().docGlobalPresets();
        ProductHelper::appendBackslashToPath(doc2);
        collectUserAmps(ZemaAmp2Helper::decryptCateJson(doc2 + "cate.json"), "ZemaAmp2", ampList);
        OVLOG(4, "amplist = %s", ProductHelper::styledJson(ampList).c_str());
    }

    for (const auto& entry : ampList) {
        const Json::Value& idValue = member(entry, "id");
        std::string id = idValue.isString() ? idValue.asString() : std::string();
        const std::string type = ov::json::str(member(entry, "type"));
        // Tested before the id, so a pack entry without an id is skipped without an error message.
        if (type == "Pack") continue;
        if (id.empty()) {
            OVLOG(2, "RuvoSoundFlowModel::initFxDescriptors error, amp without id");
            continue;
        }
        IFxDescriptor* head = nullptr;
        IFxDescriptor* cab = nullptr;
        const bool second = type == "ZemaZa2" || type == "ZemaAmp2";
        if (type == "ZemaFx" || type == "ZemaAmp") {
            head = new ZemaAmpDescriptor(fromUtf8(id + "@@AmpHead"), "AmpHead");
            cab = new ZemaAmpDescriptor(fromUtf8(id + "@@AmpCab"), "AmpCab");
        } else if (second) {
            // The marker is added for this type only. Id "a1" becomes "a1##AMP2@@AmpHead" as
            // "ZemaAmp2" but "a1@@AmpHead" as "ZemaZa2", so the two names stay distinct while
            // ampId gives "a1" for both.
            if (type == "ZemaAmp2") id += "##AMP2";
            head = new ZemaAmp2Descriptor(fromUtf8(id + "@@AmpHead"), "AmpHead");
            cab = new ZemaAmp2Descriptor(fromUtf8(id + "@@AmpCab"), "AmpCab");
        } else {
            OVLOG(2, "RuvoSoundFlowModel::initFxDescriptors error, undefined type");
            continue;
        }
        add(m, head);
        add(m, cab);
        if (second && !defaultAmpHead) {
            defaultAmpHead = head;
            defaultAmpCab = cab;
        } else if (!defaultZemaAmpHead) {
            defaultZemaAmpHead = head;
            defaultZemaAmpCab = cab;
        }
    }

    // Pedals of the companion pedal product.
    const bool legacy = ZemaDistortionHelper::legacyVersion();
    static const char* kKinds[3] = {"Distortion", "Delay", "Modulation"};
    for (int kind = 0; kind < 3; ++kind) {
        // The legacy layout knows distortion pedals only.
        if (legacy && kind > 0) break;
        std::vector<std::string> roots;
        // Walks the flag list alongside the folder names. If there are fewer flags than names, the
        // remaining names count as relative; names flagged as full paths are left out of the
        // roots.
        auto flag = ZemaDistortionHelper::m_distFolderNameIsFullPath.begin();
        for (const std::string& folder : ZemaDistortionHelper::m_distFolderNames) {
            const bool full = flag != ZemaDistortionHelper::m_distFolderNameIsFullPath.end() && *flag;
            if (flag != ZemaDistortionHelper::m_distFolderNameIsFullPath.end()) ++flag;
            if (full) continue;
            std::vector<std::string> parts;
            // Empty parts are dropped, so folder "X" gives X/Delay/GlobalPresets under the
            // documents directory for kind 1, and X/GlobalPresets in the legacy layout.
            for (const std::string& part : {folder, legacy ? std::string() : std::string(kKinds[kind]),
                                            std::string("GlobalPresets")})
                if (!part.empty()) parts.push_back(part);
            std::string root = ov::platform::documentsDir();
            for (const auto& part : parts) root = ProductHelper::pathConcatV2(root, {part});
            roots.push_back(root);
        }
        std::vector<std::string> ids;
        for (size_t r = 0; r < roots.size(); ++r) {
            std::map<std::string, std::string> table;
            for (const fs::path& bank : subfolders(roots[r])) {
                const bool factoryBank = bank.filename() == "factory";
                for (const fs::path& pedal : subfolders(bank)) {
                    const std::string id =
                        ov::json::str(member(ZemaDistortionHelper::metaDictionaryOfAmpPack(pedal.string()), "id"));
                    if (id.empty()) continue;
                    // A copy outside the "factory" bank wins over the factory copy whichever is
                    // visited first: it overwrites an existing entry, while a factory copy only
                    // fills an empty place. Between two other banks the one visited later wins.
                    auto it = table.find(id);
                    if (it == table.end()) table.emplace(id, pedal.string());
                    else if (!factoryBank) it->second = pedal.string();
                    // Only the first root supplies ids for descriptors; further roots contribute
                    // folders to the path table.
                    if (r == 0) ids.push_back(id);
                }
            }
            // Plain assignment, so for an id present in several roots the folder from the last
            // root is kept.
            for (const auto& [id, folder] : table) ZemaDistortionHelper::m_IdMappingFullPathTable[size_t(kind)][id] = folder;
        }
        for (const std::string& id : ids) {
            // The casts give the branches of the conditional one common type, as the three
            // descriptor classes are unrelated pointer types to it.
            IFxDescriptor* d = kind == 0   ? static_cast<IFxDescriptor*>(new ZemaDistDescriptor(fromUtf8(id)))
                               : kind == 1 ? static_cast<IFxDescriptor*>(new ZemaDelayDescriptor(fromUtf8(id)))
                                           : static_cast<IFxDescriptor*>(new ZemaModulationDescriptor(fromUtf8(id)));
            add(m, d);
            // A reference to the member pointer for this kind, so the assignment below sets the
            // member itself. The first pedal of each kind becomes its default.
            IFxDescriptor*& def = kind == 0 ? defaultDist : kind == 1 ? defaultDelay : defaultModulation;
            if (!def) def = d;
        }
    }

    // The bundle's effect list.
    Json::Value fxList;
    // These pedals are added after the defaults have been chosen, so they do not become one. An
    // unreadable list adds nothing.
    if (ProductHelper::readJsonFile(ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "Config", "FxList.json"}),
                                    fxList)) {
        const Json::Value& groups = member(fxList, "ZEMA_FX_2");
        if (groups.isArray())
            for (const auto& group : groups) {
                const Json::Value& items = member(group, "fxList");
                if (!items.isArray()) continue;
                for (const auto& item : items) {
                    const Json::Value& kind = member(item, "descriptor");
                    // Items without a descriptor kind are not designed pedals and are passed over;
                    // kinds other than the three names below are ignored as well.
                    if (kind.isNull()) continue;
                    const Json::Value& dspId = member(item, "dspId");
                    if (!dspId.isString() || !kind.isString()) continue;
                    const std::string name = dspId.asString();
                    const std::string k = kind.asString();
                    if (name.empty()) continue;
                    if (k == "ZemaDistortion") add(m, new ZemaDistDescriptor(fromUtf8(name)));
                    else if (k == "ZemaDelay") add(m, new ZemaDelayDescriptor(fromUtf8(name)));
                    else if (k == "ZemaModulation") add(m, new ZemaModulationDescriptor(fromUtf8(name)));
                }
            }
    }
}
