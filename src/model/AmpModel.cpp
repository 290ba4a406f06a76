/*
 * Loads, saves, renames and removes amps that are kept one folder per id directly under the user
 * preset root, with no category level between. deserializeJson splits a document into the head and
 * cab chains and serializeToJson joins them again, both under m_lock. Writing methods use the
 * folder from userFolder, which is empty for an id that cannot be a folder name. Tags, backgrounds
 * and icons are read from whichever folder ZemaAmpHelper finds for the id.
 */
#include "model/AmpModels.h"

#include "app/JsonSafe.h"
#include "app/Log.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <mutex>

using ov::json::member;

namespace {

OVModel* newModel(OVModel* m) {
    m->init();
    return m;
}

// A missing property, one without a model and one with a model of another type all give null.
template <class T>
T* modelOf(const OVModel& m, const char* key) {
    OVVariantPtr v = m.get(key);
    return v ? dynamic_cast<T*>(v->toModel()) : nullptr;
}

// True for direct children only: with the root /a, the path /a/b passes, while /a itself and
// /a/b/c do not. Comparing juce::File objects ignores a trailing slash.
bool isChildOf(const std::string& path, const std::string& root) {
    if (path.empty() || root.empty()) return false;
    const juce::File f(juce::String::fromUTF8(path.c_str()));
    const juce::File r(juce::String::fromUTF8(root.c_str()));
    return f.getParentDirectory() == r;
}

} // namespace

OVProperties AmpModel::defaults() const {
    // Each call creates its own chains and panel, so amps built from the defaults share none of
    // them.
    return {{"AmpHeadModel", OVModelValue(newModel(new AmpHeadModel()))},
            {"AmpCabModel", OVModelValue(newModel(new AmpCabModel()))},
            {"controlPanel", OVModelValue(newModel(new PanelModel()))},
            {"ampId", __OVValue__(std::string("1DB9040F-408D-46E9-8771-1EE965EAE2DF"))},
            {"ampName", __OVValue__(std::string("'59 Tweed Lux"))}};
}

AmpCabModel* AmpModel::AmpCab() { return modelOf<AmpCabModel>(*this, "AmpCabModel"); }
AmpHeadModel* AmpModel::AmpHead() { return modelOf<AmpHeadModel>(*this, "AmpHeadModel"); }
const AmpCabModel* AmpModel::AmpCab() const { return modelOf<AmpCabModel>(*this, "AmpCabModel"); }
const AmpHeadModel* AmpModel::AmpHead() const { return modelOf<AmpHeadModel>(*this, "AmpHeadModel"); }

void AmpModel::deserializeJson(const Json::Value& json) {
    Json::Value copy = json;
    // Stripping works on a private copy and so needs no lock, which is taken for the chains alone.
    removeReverbNoiseGate(copy);
    std::lock_guard<ov::PiRecursiveMutex> guard(m_lock);
    try {
        // The lock spans the whole split, so serializeToJson on another thread cannot see the new
        // head beside the old cab. If a block cannot be built, splitBlocks restores both chains
        // before the error is translated below.
        splitBlocks(member(member(member(copy, "sigPath"), "blocks"), "items"));
    } catch (const std::string& e) {
        OVLOG(2, "AmpModel::deserializeJson error, %s", e.c_str());
        throw AmpModelExceptionTypeUnsupportedModule;
    }
}

Json::Value AmpModel::serializeToJson() const {
    std::lock_guard<ov::PiRecursiveMutex> guard(m_lock);
    return joinBlocks();
}

std::string AmpModel::userFolder() const {
    const std::string id = getStr("ampId");
    // The id becomes a folder name under the root. One with separators could lead elsewhere, so it
    // gives no folder at all.
    if (!ProductHelper::isSafePathComponent(id)) {
        OVLOG(2, "AMP path refused: %s", id.c_str());
        return {};
    }
    return ProductHelper::pathConcatV2(ZemaAmpHelper().docGlobalPresets(), {id});
}

bool AmpModel::save(const std::string& iconBase64) {
    const std::string name = getStr("ampName");
    const std::string id = getStr("ampId");
    const std::string folder = userFolder();
    OVLOG(4, "AMP %s: saveAs:%s newAmp:%d, path:%s", id.c_str(), name.c_str(), 0, folder.c_str());
    // userFolder has already logged the refusal.
    if (folder.empty()) return false;
    return writeAmpFolder(folder, name, id, kAppVersion, iconBase64);
}

bool AmpModel::rename(std::string newName) {
    const std::string id = getStr("ampId");
    const std::string folder = userFolder();
    // Only the user's own amps are renamed; the factory amps ship read-only.
    if (folder.empty() || !ProductHelper::fileExistsAtPath(ProductHelper::pathConcatV2(folder, {"meta.json"}))) {
        OVLOG(2, "AMP %s: rename refused, no user amp", id.c_str());
        return false;
    }
    return renameInFolder(folder, id, newName);
}

void AmpModel::remove() {
    const std::string id = getStr("ampId");
    const std::string folder = userFolder();
    if (folder.empty()) return;
    // The folder found for the id must equal the user folder character for character; a mere
    // difference in spelling refuses the removal.
    const std::string found = ZemaAmpHelper::folderOfZemaAmp(id);
    // Deletes only a user amp's own folder, never a factory amp of the same id.
    if (found != folder || !isChildOf(folder, ZemaAmpHelper().docGlobalPresets())) {
        OVLOG(2, "AMP %s: remove refused: %s", id.c_str(), found.c_str());
        return;
    }
    ProductHelper::removeItemAtPath(folder);
}

bool AmpModel::isTaggedWith(std::string tag) {
    // The tag is used as a file name inside the amp's folder, where the mere presence of the file
    // is the answer.
    if (!ProductHelper::isSafePathComponent(tag)) return false;
    const std::string folder = ZemaAmpHelper::folderOfZemaAmp(getStr("ampId"));
    return !folder.empty() && ProductHelper::fileExistsAtPath(ProductHelper::pathConcatV2(folder, {tag}));
}

std::string AmpModel::versionOfZemaAmpInPack(const std::string& folder) {
    return ZemaAmpHelper::versionOfZemaAmpInPack(folder);
}
std::string AmpModel::idOfZemaAmpInPack(const std::string& folder) {
    return ov::json::str(member(ZemaAmpHelper::metaDictionaryOfAmpPack(folder), "id"));
}
std::string AmpModel::nameOfZemaAmpInPack(const std::string& folder) {
    return ov::json::str(member(ZemaAmpHelper::metaDictionaryOfAmpPack(folder), "displayName"));
}

std::string AmpModel::iconOfAmpWithPack(const std::string& folder) { return iconDataUrlOfFolder(folder); }
// Needs only the id, so it can serve amps other than the one loaded here.
std::string AmpModel::iconOfAmpWithId(const std::string& id) {
    return iconOfAmpWithPack(ZemaAmpHelper::folderOfZemaAmp(id));
}

std::string AmpModel::getBackgroundImgPath() {
    const std::string folder = ZemaAmpHelper::folderOfZemaAmp(getStr("ampId"));
    if (folder.empty()) return {};
    const std::string path = ProductHelper::pathConcatV2(folder, {"background.png"});
    return ProductHelper::fileExistsAtPath(path) ? path : std::string();
}

// Gives the cab for the preview as one number: -1 for a chain with zema.IRLoader, 0 without a
// known cab, otherwise the first parameter of zema.cab in thousandths. A value of 0.003 gives 3;
// rounding keeps float error from turning it into 2.
int AmpModel::previewCabType() const {
    const AmpCabModel* cab = AmpCab();
    if (!cab) return 0;
    // Tested first, so an IR block decides even when zema.cab is present too.
    if (cab->block("zema.IRLoader")) return -1;
    if (BlockModel* b = cab->block("zema.cab")) return int(std::round(b->paramValueForIndex(0) * 1000.0f));
    return 0;
}

std::string AmpModel::createCumuloAmpIconData() {
    // An amp without a panel is drawn from an empty object instead of null.
    Json::Value tmpl = panel() ? panel()->serializeToJson() : Json::Value(Json::objectValue);
    std::string name = getStr("ampName");
    std::string background = getBackgroundImgPath();
    // 2048 bytes is just the starting size; the stream grows with the picture.
    juce::MemoryOutputStream out(2048);
    ZemaAmpHelper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, background, previewCabType(), out);
    // The length is passed along because the picture data may hold zero bytes, which would end a
    // plain C string.
    return pngDataUrl(std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}

std::string AmpModel::createAmpHeadIcon() {
    Json::Value tmpl = panel() ? panel()->serializeToJson() : Json::Value(Json::objectValue);
    std::string name = getStr("ampName");
    juce::MemoryOutputStream out(2048);
    ZemaAmpHelper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, out);
    return pngDataUrl(std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}

std::string AmpModel::createAmpCabIcon() {
    const AmpCabModel* cab = AmpCab();
    // An IR block rules out a cab icon even if one of the cab blocks tested below is present as
    // well.
    if (!cab || cab->block("zema.IRLoader")) return {};
    if (!cab->block("zema.cab") && !cab->block("zema.cab2") && !cab->block("zema.cab2celestion")) return {};
    // No cab face is drawn here: the live path shows the cab picture by its choice.
    juce::MemoryOutputStream out(2048);
    return pngDataUrl(std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}
