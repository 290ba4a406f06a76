/*
 * Loads, saves, renames and removes second-generation amps, whose folders are found by category
 * and amp id. loadWithPack reads a folder, upgrades its data through the migrator chain and passes
 * it to deserializeJson, which splits the blocks into head and cab chains and then takes name,
 * icon and panel from the folder. The category maps are shared by all instances behind s_mapMutex
 * and stay empty until replaceCategoryMaps or loadCategoryMaps fills them. Saving, renaming and
 * removing reach them through the lookup functions set in the constructor.
 */
#include "model/AmpModels.h"
#include "platform/CLocale.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "engine/EffectCatalogue.h"
#include "model/Amp2PresetMigrator.h"

#include <juce_core/juce_core.h>

#include <cmath>

using ov::json::member;

// Guards both maps below. Readers copy the string out while they hold it, so no reference into a
// map survives a replacement.
std::mutex Amp2Model::s_mapMutex;
std::map<std::string, std::string> Amp2Model::m_categoryPathMap;
std::map<std::string, std::string> Amp2Model::m_c2cPathMap;

namespace {

// Returns its argument so that a model can be created and initialised inside the property list of
// defaults.
OVModel* newModel(OVModel* m) {
    m->init();
    return m;
}

// Null when the property is missing, holds no model or holds one of another type, so callers test
// a single result.
template <class T>
T* modelOf(const OVModel& m, const char* key) {
    OVVariantPtr v = m.get(key);
    return v ? dynamic_cast<T*>(v->toModel()) : nullptr;
}

// The first parameter stores a choice in thousandths: 0.012 gives 12. Rounding is needed because
// the float product can land just below the whole number, which a plain cast would cut to 11.
int choiceOf(BlockModel* b) { return int(std::round(b->paramValueForIndex(0) * 1000.0f)); }

} // namespace

Amp2Model::Amp2Model() {
    // Both lookups capture this and so are valid only as long as this model lives. Other methods
    // test them before a call, because a caller may have emptied them.
    categoryLookup = [this](const std::string& id) { return getCategoryPath(id); };
    categoryToPathLookup = [this](const std::string& c) { return getC2CPath(c); };
}

OVProperties Amp2Model::defaults() const {
    // The sub-models are created anew on each call, so two amps do not share a chain or a panel.
    return {{"AmpHeadModel", OVModelValue(newModel(new AmpHeadModel()))},
            {"AmpCabModel", OVModelValue(newModel(new AmpCabModel()))},
            {"controlPanel", OVModelValue(newModel(new PanelModel()))},
            {"ampCategory", __OVValue__(std::string())},
            {"ampId", __OVValue__(std::string("5FD68088-39A3-4A76-A422-F3EA6D8ED68A"))},
            {"ampName", __OVValue__(std::string("'76 RC-120"))},
            {"is_remote", __OVValue__(false)}};
}

AmpCabModel* Amp2Model::AmpCab() { return modelOf<AmpCabModel>(*this, "AmpCabModel"); }
AmpHeadModel* Amp2Model::AmpHead() { return modelOf<AmpHeadModel>(*this, "AmpHeadModel"); }
const AmpCabModel* Amp2Model::AmpCab() const { return modelOf<AmpCabModel>(*this, "AmpCabModel"); }
const AmpHeadModel* Amp2Model::AmpHead() const { return modelOf<AmpHeadModel>(*this, "AmpHeadModel"); }

// Finds which cab block the chain holds and which choice it makes. The order of the tests decides
// when several are present: zema.IRLoader wins over all others and sets no value, then the table
// is tried from the top. A zema.cab2 block whose first parameter is 0.004 gives type 2 and value
// 4; without a known block the result keeps its defaults.
ZemaAmp2HelperType::Cab2TypeValue GetCabType(const AmpCabModel* cab) {
    ZemaAmp2HelperType::Cab2TypeValue r;
    if (!cab) return r;
    if (cab->block("zema.IRLoader")) {
        r.type = 1;
        return r;
    }
    const std::pair<const char*, int> kinds[] = {{"zema.cab2", 2}, {"zema.cab2celestion", 3}, {"zema.cab", 4}, {"ZA2.KorvexCab", 5}};
    for (const auto& k : kinds) {
        if (BlockModel* b = cab->block(k.first)) {
            r.type = k.second;
            r.value = choiceOf(b);
            return r;
        }
    }
    return r;
}

void Amp2Model::replaceCategoryMaps(std::map<std::string, std::string> idToCategoryPath,
                                    std::map<std::string, std::string> categoryToCategoryPath) {
    // One lock covers both moves, so no lookup can run while one map is new and the other still
    // old.
    std::lock_guard<std::mutex> guard(s_mapMutex);
    m_categoryPathMap = std::move(idToCategoryPath);
    m_c2cPathMap = std::move(categoryToCategoryPath);
}

// Both maps are built locally and handed over at the end, so the lock is not held while the file
// is read, decrypted and parsed.
void Amp2Model::loadCategoryMaps() {
    std::string cate = ZemaAmp2Helper().docGlobalPresets();
    ProductHelper::appendBackslashToPath(cate);
    cate += "cate.json";
    Json::Value root;
    if (!ov::json::parseQuiet(ZemaAmp2Helper::decryptCateJson(cate), root)) {
        OVLOG(2, "parse fail");
        // Drops whatever a failed parse left behind. The maps are then replaced by empty ones and
        // do not keep their earlier contents.
        root = Json::Value();
    }
    std::map<std::string, std::string> ids, categories;
    ov::json::forEachEntry(root, [&](const Json::Value& entry) {
        if (!entry.isObject()) return;
        const std::string path = ov::json::str(member(entry, "category_path"));
        // emplace keeps the first entry: a category or amp id that turns up again later in the
        // file does not change its path.
        categories.emplace(ov::json::str(member(entry, "category")), path);
        ov::json::forEachEntry(member(entry, "amps"), [&](const Json::Value& amp) {
            ids.emplace(ov::json::str(member(amp, "id")), path);
        });
    });
    replaceCategoryMaps(std::move(ids), std::move(categories));
}

std::string Amp2Model::getCategoryPath(const std::string& ampId) const {
    std::lock_guard<std::mutex> guard(s_mapMutex);
    auto it = m_categoryPathMap.find(ampId);
    // An unknown id gives an empty string, which callers take as having no category.
    return it == m_categoryPathMap.end() ? std::string() : it->second;
}

std::string Amp2Model::getC2CPath(const std::string& category) const {
    std::lock_guard<std::mutex> guard(s_mapMutex);
    auto it = m_c2cPathMap.find(category);
    if (it == m_c2cPathMap.end()) {
        OVLOG(2, "not found");
        return {};
    }
    return it->second;
}

std::string Amp2Model::ampIdOfEffectName(const std::string& name) {
    // "##" is sought in the whole name before "@@" is tried, so "A@@B##C" gives "A@@B", while
    // "A@@B" gives "A". A name with neither mark is returned whole.
    auto at = name.find("##");
    if (at == std::string::npos) at = name.find("@@");
    return at == std::string::npos ? name : name.substr(0, at);
}

namespace {

// The user folder of an amp in its category, or empty when either name is not one component.
std::string userAmpFolder(const std::string& categoryPath, const std::string& ampId) {
    if (!ProductHelper::isSafePathComponent(categoryPath) || !ProductHelper::isSafePathComponent(ampId)) return {};
    return ZemaAmp2Helper::docGlobalPresetItem(categoryPath, ampId);
}

} // namespace

std::string Amp2Model::folderOfAmp() const {
    const std::string id = getStr("ampId");
    // The id becomes part of a path below, so it has to be a single folder name before either root
    // is used.
    if (!ProductHelper::isSafePathComponent(id)) return {};
    // Factory amps are settled first, as their folder depends on the id alone and needs no
    // category.
    if (ZemaAmp2Helper::isBundleFxAmp(id)) return ProductHelper::pathConcatV2(ZemaAmp2Helper::bundleFactoryDefaultAmps(), {id});
    return ZemaAmp2Helper::docGlobalPresetItem(categoryLookup ? categoryLookup(id) : std::string(), id);
}

// Loads the blocks first and checks the amp's folder afterwards. Up to splitBlocks a failure
// throws or returns with the earlier amp in place; from the version check on, problems are logged,
// and the blocks already loaded stay.
void Amp2Model::deserializeJson(const Json::Value& json) {
    OVLOG(4, "json = %s", json.toStyledString().c_str());
    Json::Value copy = json;
    // Reverb and noise gate are stripped before the split, or the reverb block would end up in one
    // of the chains. The copy keeps the caller's json as it was.
    removeReverbNoiseGate(copy);
    const std::string ampId = getStr("ampId");
    // The id comes from the property and not from json. Without it no folder can be found, so
    // nothing is touched.
    if (ampId.empty()) {
        OVLOG(2, "ampId length = 0");
        return;
    }
    try {
        // splitBlocks puts the old blocks back before it throws, so m_lastAmpJson below still
        // belongs to the loaded amp when this fails.
        splitBlocks(member(member(member(copy, "sigPath"), "blocks"), "items"));
    } catch (const std::string& e) {
        OVLOG(2, "Amp2Model::deserializeJson error, %s", e.c_str());
        throw Amp2ModelExceptionTypeUnsupportedModule;
    }
    m_lastAmpJson = copy;

    const std::string folder = folderOfAmp();
    bool ok = true;
    // Version: the amp's "version" text against the one this program reads, part by part.
    const Json::Value meta = folder.empty() ? Json::Value() : ZemaAmp2Helper::metaOfAmp(folder);
    const Json::Value& version = member(meta, "version");
    if (!version.isString() || version.asString().empty()) {
        OVLOG(2, "isAmpVersionSupported, version string is N/A.");
        ok = false;
    } else {
        // atof follows the locale: where the decimal sign is a comma, "1.5" would be read as 1.
        const ov::platform::CLocaleScope cLocale;
        // The two floats serve the log lines only. As a float 1.10 lies below 1.9, although by
        // parts it is the newer version, so the decision is left to compareVersionText.
        const float ampVersion = float(std::atof(version.asCString()));
        const float appVersion = float(std::atof(kAppVersion));
        OVLOG(1, "ampVersion= %f, appVersion= %f", double(ampVersion), double(appVersion));
        if (compareVersionText(version.asString(), kAppVersion) > 0) {
            OVLOG(2, "isAmpVersionSupported, ampVersion(%f) is larger than appVersion(%f).", double(ampVersion),
                  double(appVersion));
            ok = false;
        }
    }
    if (!ok) {
        OVLOG(2, "amp version fail.");
    } else if (ZemaAmp2Helper::idOfZemaAmpInPack(folder) != ampId) {
        // The folder was found by id, yet its own files name a different amp.
        OVLOG(2, "doc amp id != amp id");
        ok = false;
    }

    const Json::Value& displayName = member(meta, "displayName");
    if (!displayName.isString()) OVLOG(2, "displayName not member");
    const std::string icon = iconOfAmpWithPack(folder);
    if (icon.empty()) {
        OVLOG(2, "icon is empty");
        ok = false;
    } else {
        // Name, version and icon change only when an icon was found; otherwise these properties
        // keep their former values.
        if (PanelModel* p = panel()) p->set("iconImage", __OVValue__(icon));
        set("ampId", __OVValue__(ampId));
        set("ampName", __OVValue__(ov::json::str(displayName)));
        set("ampVersion", __OVValue__(std::string(kAppVersion)));
        // The panel object stays the same and just its iconImage was set, so the change of
        // controlPanel is announced by hand.
        triggerPropertyChange("controlPanel", OVArgs{{"newValue", (*this)["controlPanel"]}});
        set("isCustomOrDownloaded", __OVValue__(isCustom() || isDownloaded()));
    }

    Json::Value tmpl;
    // The empty folder is ruled out first, because the path would otherwise consist of
    // template.json alone.
    if (folder.empty() ||
        !ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(ProductHelper::pathConcatV2(folder, {"template.json"})), tmpl) ||
        !tmpl.isObject()) {
        OVLOG(2, "AmpModelExceptionTypeInvalidFileFormat");
        ok = false;
    } else if (PanelModel* p = panel()) {
        p->deserializeJson(tmpl);
    }
    if (!ok) OVLOG(2, "something wrong ");
}

Json::Value Amp2Model::serializeToJson() const { return joinBlocks(); }

Amp2Model& Amp2Model::loadWithPack(const std::string& folder) {
    OVLOG(64, "--->\t%s", "loadWithPack");
    // Logged from a destructor, so the closing line also appears when the method leaves by an
    // exception.
    struct Exit {
        ~Exit() { OVLOG(64, "<---\t%s", "loadWithPack"); }
    } exitLog;
    set("ampId", __OVValue__(ZemaAmp2Helper::idOfZemaAmpInPack(folder)));
    // ampId is set before the files are read because deserializeJson takes the id from that
    // property.
    Json::Value data, meta;
    const bool dataOk = ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(ProductHelper::pathConcatV2(folder, {"data.json"})), data) && data.isObject();
    const bool metaOk = ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(ProductHelper::pathConcatV2(folder, {"meta.json"})), meta) && meta.isObject();
    if (!dataOk || !metaOk) {
        OVLOG(2, "throw AmpModelExceptionTypeInvalidFileFormat");
        throw Amp2ModelExceptionTypeInvalidFileFormat;
    }
    const std::string version = ZemaAmp2Helper::versionOfZemaAmp(folder);
    {
        auto migrator = ZemaAmp2::PresetMigratorFactory().Create();
        Json::Value migrated;
        try {
            migrated = migrator->Migrate(version, data);
        } catch (const std::exception&) {
            // Logged by the migrator; the amp cannot be read.
            throw Amp2ModelExceptionTypeInvalidFileFormat;
        }
        // Null means that no migrator changed anything, so the data read from the file is kept.
        if (!migrated.isNull()) data = migrated;
    }
    // operator[] adds missing levels as null, so the array test also covers a document without
    // blocks. In an array, the selection stored with each block is overwritten before the chains
    // are filled.
    Json::Value& items = data["sigPath"]["blocks"]["items"];
    if (items.isArray())
        for (auto& item : items)
            if (item.isObject()) item["selected"] = "false";
    deserializeJson(data);
    return *this;
}

bool Amp2Model::save(const std::string& iconBase64) {
    const std::string saveAs = getStr("ampName");
    const std::string category = getStr("ampCategory");
    const std::string ampId = getStr("ampId");
    // The chosen category decides the target folder; only when it is empty or unknown is the path
    // used that belongs to the amp's id.
    std::string categoryPath = categoryToPathLookup && !category.empty() ? categoryToPathLookup(category) : std::string();
    if (categoryPath.empty() && categoryLookup) categoryPath = categoryLookup(ampId);
    // Both names come from files and the page: each must be one folder name under the root.
    std::string folder;
    if (ProductHelper::isSafePathComponent(ampId) && ProductHelper::isSafePathComponent(categoryPath))
        folder = ProductHelper::pathConcatV2(ZemaAmp2Helper().docGlobalPresets(), {categoryPath, ampId});
    OVLOG(4, "AMP %s: saveAs:%s category:%s newAmp:%d, path:%s", ampId.c_str(), saveAs.c_str(), category.c_str(), 0,
          folder.c_str());
    // A refused path returns before anything is written and before the callbacks run.
    if (folder.empty()) {
        OVLOG(2, "AMP path refused: %s / %s", categoryPath.c_str(), ampId.c_str());
        return false;
    }
    const bool ok = writeAmpFolder(folder, saveAs, ampId, kAppVersion, iconBase64);
    // The panel takes the new icon only after the files were written, so a failed save leaves the
    // shown icon alone.
    if (ok && !iconBase64.empty())
        if (PanelModel* p = panel()) p->set("iconImage", __OVValue__("data:image/png;base64," + iconBase64));
    // The callbacks work as a pair: if either is unset, neither is called.
    if (ampSavedCallback && categorySavedCallback) {
        ampSavedCallback(ampId, categoryPath);
        categorySavedCallback(category, categoryPath);
    } else {
        OVLOG(2, "cb is null");
    }
    return ok;
}

bool Amp2Model::rename(std::string newName) {
    const std::string ampId = getStr("ampId");
    const std::string folder = userAmpFolder(categoryLookup ? categoryLookup(ampId) : std::string(), ampId);
    // A rename works on an existing folder and does not create one.
    if (folder.empty() || !ProductHelper::fileExistsAtPath(folder)) {
        OVLOG(2, "AMP %s: rename refused, no user amp", ampId.c_str());
        return false;
    }
    return renameInFolder(folder, ampId, newName);
}

void Amp2Model::remove() {
    const std::string ampId = getStr("ampId");
    // A factory amp is refused by its id, before a folder is worked out at all.
    if (!ProductHelper::isSafePathComponent(ampId) || ZemaAmp2Helper::isBundleFxAmp(ampId)) {
        OVLOG(2, "AMP %s: remove refused", ampId.c_str());
        return;
    }
    const std::string folder = userAmpFolder(categoryLookup ? categoryLookup(ampId) : std::string(), ampId);
    // An empty path must not reach the delete call below.
    if (folder.empty()) return;
    ProductHelper::removeItemAtPath(folder);
}

bool Amp2Model::isTaggedWith(std::string tag) {
    // A tag is a file of that name in the amp's folder, so the tag must be a single path
    // component. Remote amps answer false without a look at the disk.
    if (getBool("is_remote") || !ProductHelper::isSafePathComponent(tag)) return false;
    const std::string ampId = getStr("ampId");
    const std::string category = categoryLookup ? categoryLookup(ampId) : std::string();
    if (category.empty()) return false;
    const std::string folder = ZemaAmp2Helper::docGlobalPresetItem(category, ampId);
    return !folder.empty() && ProductHelper::fileExistsAtPath(ProductHelper::pathConcatV2(folder, {tag}));
}

std::string Amp2Model::getBackgroundImgPath() {
    const std::string ampId = getStr("ampId");
    // Asks the shared map directly, so a replaced categoryLookup has no effect on the background.
    const std::string category = getCategoryPath(ampId);
    if (category.empty()) return {};
    const std::string folder = ZemaAmp2Helper::docGlobalPresetItem(category, ampId);
    if (folder.empty()) return {};
    const std::string path = ProductHelper::pathConcatV2(folder, {"background.png"});
    return ProductHelper::fileExistsAtPath(path) ? path : std::string();
}

std::string Amp2Model::iconOfAmpWithPack(const std::string& folder) {
    // An empty folder returns quietly here; iconDataUrlOfFolder would log it as a path error.
    if (folder.empty()) return {};
    return iconDataUrlOfFolder(folder);
}

// Works from the id alone, without the properties of this model, so the amp need not be loaded.
std::string Amp2Model::iconOfAmpWithId(const std::string& id) {
    if (!ProductHelper::isSafePathComponent(id)) return {};
    if (ZemaAmp2Helper::isBundleFxAmp(id))
        return iconOfAmpWithPack(ProductHelper::pathConcatV2(ZemaAmp2Helper::bundleFactoryDefaultAmps(), {id}));
    return iconOfAmpWithPack(ZemaAmp2Helper::docGlobalPresetItem(ZemaAmp2Helper::categoryPath(id), id));
}

std::string Amp2Model::createCumuloAmpIconData() {
    // Without a panel an empty object stands in, so the drawing code receives an object and not
    // null.
    Json::Value tmpl = panel() ? panel()->serializeToJson() : Json::Value(Json::objectValue);
    std::string name = getStr("ampName");
    std::string background = getBackgroundImgPath();
    juce::MemoryOutputStream out(2048);
    ZemaAmp2Helper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, background, GetCabType(AmpCab()), out);
    // PNG data contains zero bytes, so the string is built with an explicit length.
    return pngDataUrl(std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}

std::string Amp2Model::createAmpHeadIcon() {
    Json::Value tmpl = panel() ? panel()->serializeToJson() : Json::Value(Json::objectValue);
    std::string name = getStr("ampName");
    juce::MemoryOutputStream out(2048);
    ZemaAmp2Helper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, out);
    return pngDataUrl(std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}
