/*
 * Provides what both amp models share: the head and cab chains, the cab name tables and the base
 * class that splits, joins, migrates and writes amp documents. splitBlocks turns one flat block
 * list into two chains, and joinBlocks turns the chains back into one list. Each chain forwards
 * the add, remove and exchange events of its collection to m_core, so the engine path follows the
 * model. init has to run before a chain is filled, because it attaches those handlers. Cab names
 * are loaded on the first lookup and are only read after that.
 */
#include "model/AmpModels.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "engine/EffectCatalogue.h"
#include "engine/ZemaBlock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

using ov::json::member;

namespace {

// Text and null count as false, even the text "true"; of numbers, just zero is false.
bool boolOf(const Json::Value& v) { return v.isBool() ? v.asBool() : (v.isNumeric() && v.asDouble() != 0.0); }

std::string idText(const Json::Value& entry) {
    const Json::Value& id = member(entry, "id");
    return id.isString() ? id.asString() : ov::json::str(id);
}

// Names the blocks whose on/off state joinBlocks writes back as it was loaded, whatever the state
// is by then.
bool isRestoredStateId(const std::string& id) {
    return id == "zema.preamp" || id == "zema.poweramp" || id == "zema.tonestack" ||
           BlockModel::isCabIrCelestionPresetID(id);
}

} // namespace

// ---- head and cab chains ----

OVProperties AmpChainModel::defaults() const { return {{"blocks", OVModelValue(new OVCollection())}}; }

// The handlers capture this, so they are taken off before the chain goes; a collection that lived
// longer would call into a destroyed object.
AmpChainModel::~AmpChainModel() {
    if (OVCollection* c = blocks()) c->offAllFrom(this);
}

OVCollection* AmpChainModel::blocks() const {
    OVVariantPtr v = get("blocks");
    return v ? v->toCollection() : nullptr;
}

// A null chain becomes the shared null path, so the handlers can use m_core without a test. Blocks
// already in the collection are not sent to the new path here; later events are.
void AmpChainModel::setCore(ov::zema::ISigPath* chain) { m_core = chain ? chain : &NullSigPath::shared(); }

void AmpChainModel::init() {
    OVModel::init();
    // Set before the handlers are attached, so the first event already finds a path to work on.
    m_core = &NullSigPath::shared();
    OVCollection* c = blocks();
    if (!c) return;
    // Reads a number from the event, first under name a, then under name b. A null value counts as
    // missing, and out is left alone when neither name yields one.
    auto intOf = [](const OVArgs& args, const char* a, const char* b, int& out) {
        auto it = args.find(a);
        if (it == args.end() || !it->second) it = args.find(b);
        if (it == args.end() || !it->second) return false;
        out = it->second->toInt32();
        return true;
    };
    c->on("add", this, [this, intOf](std::string, void*, const OVArgs& args) {
        auto item = args.find("item");
        int index = 0;
        if (item == args.end() || !item->second || !intOf(args, "index", "index", index)) return;
        auto* b = dynamic_cast<BlockModel*>(item->second->toModel());
        // A block without an engine core has nothing to put into the signal path.
        if (!b || !b->core) return;
        m_core->addBlock(b->core, index);
        OVLOG(4, "on block %s added", b->getStr("id").c_str());
    });
    c->on("remove", this, [this, intOf](std::string, void*, const OVArgs& args) {
        int index = 0;
        if (intOf(args, "index", "index", index)) m_core->removeBlock(index);
    });
    c->on("exchange", this, [this, intOf](std::string, void*, const OVArgs& args) {
        int a = 0, b = 0;
        // The exchange event may name its positions index1 and index2 or a and b; without both
        // numbers nothing is swapped.
        if (intOf(args, "index1", "a", a) && intOf(args, "index2", "b", b)) m_core->exchangeBlock(a, b);
    });
}

Json::Value AmpChainModel::serializeToJson() const { return serializeJsonProperties({"blocks"}); }

// Returns the first block with the id, so a second one of the same id is not reached this way.
BlockModel* AmpChainModel::block(const std::string& id) const {
    OVCollection* c = blocks();
    if (!c) return nullptr;
    for (int i = 0; i < c->size(); ++i) {
        auto* b = dynamic_cast<BlockModel*>(c->modelAt(i));
        if (b && b->getStr("id") == id) return b;
    }
    return nullptr;
}

void AmpChainModel::emptyBlocks() {
    // Blocks go one at a time from the front, so that the remove handler can take each of them out
    // of m_core as well.
    if (OVCollection* c = blocks())
        while (c->size() > 0) c->removeAt(0);
}

void AmpChainModel::fillBlocks(const Json::Value& json) {
    OVCollection* c = blocks();
    if (!c) return;
    // The factory must be in place before the collection is read, as it creates the block for each
    // item.
    c->setItemFactory(&m_factory);
    c->deserializeJson(member(json, "blocks"));
}

void AmpHeadModel::deserializeJson(const Json::Value& json) {
    emptyBlocks();
    fillBlocks(json);
    set("selBlock", OVValueNull);
    // selBlock was cleared above, so a document without a selected block leaves none from the amp
    // before. If several are marked, the first one wins.
    if (OVCollection* c = blocks()) {
        for (int i = 0; i < c->size(); ++i) {
            auto* b = dynamic_cast<BlockModel*>(c->modelAt(i));
            if (b && b->isSelected()) {
                set("selBlock", b->get("id"));
                break;
            }
        }
    }
    // Fired last, so listeners find the blocks and selBlock in their final state.
    trigger("didDeserializeJson", OVDictionary());
}

void AmpCabModel::deserializeJson(const Json::Value& json) {
    emptyBlocks();
    // The list is completed in a copy, which leaves the caller's json untouched. The shape is
    // repaired level by level, because operator[] throws on a value that is neither object nor
    // null.
    Json::Value copy(Json::objectValue);
    copy["blocks"] = member(json, "blocks");
    if (!copy["blocks"].isObject()) copy["blocks"] = Json::Value(Json::objectValue);
    Json::Value& items = copy["blocks"]["items"];
    if (!items.isArray() && !items.isObject()) items = Json::Value(Json::arrayValue);
    bool hasToneMatching = false;
    ov::json::forEachEntry(items, [&](const Json::Value& e) { hasToneMatching |= idText(e) == "zema.toneMatching"; });
    // Every cab carries a tone-matching block, off unless the file says otherwise.
    if (!hasToneMatching && items.isArray()) {
        Json::Value tm(Json::objectValue);
        tm["id"] = "zema.toneMatching";
        tm["isActive"] = false;
        tm["name"] = "";
        tm["selected"] = false;
        Json::Value p(Json::objectValue);
        p["id"] = 0;
        p["value"] = 0;
        tm["params"].append(p);
        items.append(tm);
    }
    OVLOG(4, "json = %s", json.toStyledString().c_str());
    fillBlocks(copy);
    set("selBlock", OVValueNull);
    // Unlike in the head, a block marked as selected in the file does not set selBlock here; it
    // stays null.
    trigger("didDeserializeJson", OVDictionary());
}

BlockModel* AmpCabModel::cabIrCelestionBlock() const {
    OVCollection* c = blocks();
    if (!c) return nullptr;
    for (int i = 0; i < c->size(); ++i) {
        auto* b = dynamic_cast<BlockModel*>(c->modelAt(i));
        if (b && BlockModel::isCabIrCelestionPresetID(b->getStr("id"))) return b;
    }
    return nullptr;
}

// ---- cab names ----

namespace {

std::map<std::string, std::map<int, std::string>>& cabNameMap() {
    // Allocated once and never freed, so the names can still be read while static objects are
    // destroyed at exit.
    static auto* m = new std::map<std::string, std::map<int, std::string>>();
    return *m;
}
std::once_flag cabInfoLoaded;

void addCabs(const Json::Value& cabs, const std::string& table) {
    if (!cabs.isArray()) return;
    for (const auto& e : cabs) {
        if (!e.isObject()) continue;
        // Names are stored under the value in thousandths, so 0.012 becomes key 12. A later entry
        // with the same key replaces the earlier name.
        cabNameMap()[table][GlobalCabInfo::indexOfValue(ov::json::number(member(e, "value")))] =
            ov::json::str(member(e, "name"));
    }
}

void fillCabNames() {
    const std::string folder = ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "Config"});
    Json::Value amp1;
    // A file that cannot be read counts as null, which addCabs skips: its cabs simply have no
    // names.
    if (!ProductHelper::readJsonFile(ProductHelper::pathConcatV2(folder, {"cabAmp1List.json"}), amp1)) amp1 = Json::Value();
    addCabs(member(amp1, "cabs"), "zema.cab");
    Json::Value za2;
    if (!ProductHelper::readJsonFile(ProductHelper::pathConcatV2(folder, {"cabZa2List.json"}), za2)) za2 = Json::Value();
    if (!za2.isArray()) return;
    for (const auto& list : za2) {
        const std::string type = ov::json::str(member(list, "type"));
        std::string table;
        // The type in the file is translated to the block id under which getCabName searches;
        // lists of other types are skipped.
        if (type == "CAB_2") table = "zema.cab2";
        else if (type == "CAB_2_CELESTION") table = "zema.cab2celestion";
        else if (type == "KORVEX_CAB") table = "ZA2.KorvexCab";
        else continue;
        addCabs(member(list, "cabs"), table);
    }
}

} // namespace

int GlobalCabInfo::indexOfValue(double value) {
    const double r = std::round(value * 1000.0);
    // Checked before the cast, because converting NaN or an out-of-range double to int is
    // undefined. A value of 3000000 would give 3000000000 and so returns 0.
    if (!std::isfinite(r) || r > 2147483647.0 || r < -2147483648.0) return 0;
    return int(r);
}

std::string GlobalCabInfo::getCabName(const std::string& cabId, int index) {
    // The first caller loads the tables while others wait. Nothing writes to them afterwards, so
    // the lookups below need no lock.
    std::call_once(cabInfoLoaded, fillCabNames);
    const auto& m = cabNameMap();
    auto t = m.find(cabId);
    if (t == m.end()) return {};
    auto n = t->second.find(index);
    return n == t->second.end() ? std::string() : n->second;
}

std::string GlobalCabInfo::getCabName(const std::wstring& cabId, int index) {
    std::string id;
    wstrToUtf8(id, cabId);
    return getCabName(id, index);
}

// ---- amp base ----

void AmpBaseModel::removeReverbNoiseGate(Json::Value& json) {
    if (!json.isObject() && !json.isNull()) return; // nothing of an amp to strip
    // operator[] throws on a value that is neither object nor null, so each level is tested before
    // the next step down.
    Json::Value& sigPath = json["sigPath"];
    if (!sigPath.isObject() && !sigPath.isNull()) return;
    Json::Value& blocks = sigPath["blocks"];
    if (!blocks.isObject() && !blocks.isNull()) return;
    Json::Value& items = blocks["items"];
    if (items.isArray()) {
        for (Json::ArrayIndex i = 0; i < items.size();) {
            if (member(items[i], "id").isString() && items[i]["id"].asString() == "zema.reverb") {
                Json::Value removed;
                // After a removal the next item has moved to index i, so i stays and two reverb
                // blocks in a row both go. A failed removal falls through to the increment, which
                // keeps the loop from hanging.
                if (items.removeIndex(i, &removed)) continue;
                OVLOG(2, "error. remove fail");
            }
            ++i;
        }
    }
    const Json::Value& gate = sigPath["noisegate"];
    // A null or empty noisegate counts as absent and is left as it is.
    if (gate.isNull() || ((gate.isArray() || gate.isObject()) && gate.empty())) return;
    sigPath.removeMember("noisegate");
}

// In splitBlocks, the first block with one of these ids starts the cab part of the list.
bool AmpBaseModel::isCabKindId(const std::string& id) {
    return id == "zema.cab" || id == "zema.cab2" || id == "zema.IRLoader" || id == "zema.cab2celestion" ||
           id == "ZA2.KorvexCab";
}

// Moves the EQ level of documents older than 1.5 to a narrower range: new = old * 0.4 + 0.3, so 0
// becomes 0.3, 0.5 stays 0.5 and 1 becomes 0.7. It must run once per document, since a second pass
// would turn 0.3 into 0.42; the version test is the only guard.
void AmpBaseModel::migrateEQLevel(Json::Value& amp, const std::string& version) {
    // Numbered parts compare as numbers; text without a number counts as 0 and migrates.
    if (compareVersionText(version, "1.5") >= 0) return;
    // This read-only walk adds no keys, so a document without a block list stays unchanged. Once
    // it succeeds, the mutable path below is known to exist.
    const Json::Value& items = member(member(member(amp, "sigPath"), "blocks"), "items");
    if (!items.isArray()) return;
    OVLOG(4, "data = %s", amp.toStyledString().c_str());
    const std::string& eq = BlockModel::BLOCK_NAME_TABLE.at(BlockModel::kEq);
    for (Json::Value& item : amp["sigPath"]["blocks"]["items"]) {
        // Only the first seven characters are compared, so longer ids with the same beginning are
        // converted too.
        if (!item.isObject() || idText(item).compare(0, 7, eq, 0, 7) != 0) continue;
        Json::Value& params = item["params"];
        if (!params.isArray()) continue;
        // The level sits at index 1. A shorter list is filled up with null entries, and a null or
        // non-numeric level counts as 0, which gives 0.3.
        if (params.size() < 2) params.resize(2);
        Json::Value& entry = params[1];
        // A null entry becomes an object when value is set; on other types that assignment would
        // throw, so they are skipped.
        if (!entry.isObject() && !entry.isNull()) continue;
        const Json::Value& v = member(entry, "value");
        const float level = v.isNumeric() ? v.asFloat() : 0.0f;
        entry["value"] = double(level * 0.4f) + 0.3;
    }
}

std::string AmpBaseModel::pngDataUrl(const std::string& bytes) {
    return "data:image/png;base64," + base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    static_cast<unsigned>(bytes.size()));
}

std::string AmpBaseModel::iconDataUrlOfFolder(const std::string& folder) {
    if (folder.empty()) {
        OVLOG(2, "path error. path = %s", folder.c_str());
        return {};
    }
    std::string bytes;
    if (!ProductHelper::readFileAsData(ProductHelper::pathConcatV2(folder, {"icon.png"}), bytes)) return {};
    return pngDataUrl(bytes);
}

PanelModel* AmpBaseModel::panelModel() const {
    OVVariantPtr v = get("controlPanel");
    return v ? dynamic_cast<PanelModel*>(v->toModel()) : nullptr;
}

// Counts the panel's controls; valid indices for the parameter methods below run from 0 to one
// less than this.
int AmpBaseModel::numberOfParameters() {
    OVVariantPtr v = get("controlPanel/elements");
    OVCollection* c = v ? v->toCollection() : nullptr;
    return c ? c->size() : 0;
}

namespace {

struct ControlTarget {
    BlockModel* block = nullptr;
    int param = 0;
    // Tells a paramID that really says 0 from one without a number, as param is 0 in both cases.
    bool hasNumber = false;
};

// Follows an index to the panel control, whose indexID names the block and whose paramID names the
// parameter. A bad index or missing control leaves the block null.
ControlTarget targetOf(AmpBaseModel& amp, int index) {
    ControlTarget t;
    OVVariantPtr v = amp.get("controlPanel/elements");
    OVCollection* c = v ? v->toCollection() : nullptr;
    if (!c || index < 0 || index >= c->size()) return t;
    OVModel* control = c->modelAt(index);
    if (!control) return t;
    const std::string blockId = control->getStr("indexID");
    const std::string paramId = control->getStr("paramID");
    size_t n = 0;
    long long value = 0;
    // Reads leading digits only: "12abc" gives 12, "abc" no number. The loop stops once the value
    // reaches 100000, so it cannot exceed 999999 and fits an int.
    while (n < paramId.size() && std::isdigit(static_cast<unsigned char>(paramId[n])) && value < 100000) {
        value = value * 10 + (paramId[n] - '0');
        ++n;
    }
    t.hasNumber = n > 0;
    t.param = int(value);
    const AmpChainModel* chain = amp.AmpHead();
    // The cab is asked only when there is no head model, not when the head lacks the block.
    if (!chain) chain = amp.AmpCab();
    if (chain) t.block = chain->block(blockId);
    return t;
}

} // namespace

float AmpBaseModel::getParameterAtIndex(int index) {
    const ControlTarget t = targetOf(*this, index);
    // Reading does not ask for a number: a paramID without one reads parameter 0, and a missing
    // block gives 0.
    return t.block ? t.block->paramValueForIndex(t.param) : 0.0f;
}

void AmpBaseModel::setParameterAtIndex(int index, float value) {
    const ControlTarget t = targetOf(*this, index);
    // A paramID without a number names no parameter: nothing is written.
    if (!t.block || !t.hasNumber || std::isnan(value)) return;
    t.block->setParamValueTo(value, t.param);
}

std::string AmpBaseModel::getParameterTextAtIndex(int index) {
    const ControlTarget t = targetOf(*this, index);
    // The text comes from the engine core, so a block without one has no text.
    if (!t.block || !t.hasNumber || !t.block->core) return {};
    return t.block->core->paramValueString(t.param);
}

// Divides a flat block list at the first cab block: everything before it goes to the head, that
// block and everything after it to the cab. The list zema.preamp, zema.cab, zema.tonestack puts
// the first into the head and the other two into the cab.
void AmpBaseModel::splitBlocks(const Json::Value& items) {
    Json::Value head(Json::arrayValue), cab(Json::arrayValue);
    std::map<std::string, bool> states;
    bool inCab = false;
    ov::json::forEachEntry(items, [&](const Json::Value& item) {
        const std::string id = idText(item);
        // If an id occurs twice, the state of the later block is kept.
        states[id] = boolOf(member(item, "isActive"));
        inCab = inCab || isCabKindId(id);
        (inCab ? cab : head).append(item);
    });
    AmpHeadModel* h = AmpHead();
    AmpCabModel* c = AmpCab();
    // Both chains are saved before either changes, so that a failure in the cab can also undo the
    // head.
    const Json::Value oldHead = h ? h->serializeToJson() : Json::Value();
    const Json::Value oldCab = c ? c->serializeToJson() : Json::Value();
    auto wrap = [](const Json::Value& list) {
        Json::Value j(Json::objectValue);
        j["blocks"]["items"] = list;
        return j;
    };
    try {
        // An empty part is not loaded: a document without a cab block leaves the present cab in
        // place.
        if (h && !head.empty()) h->deserializeJson(wrap(head));
        if (c && !cab.empty()) c->deserializeJson(wrap(cab));
    } catch (const std::string&) {
        // A block that cannot be built: the amp plays on as it was.
        try {
            if (h) h->deserializeJson(oldHead);
            if (c) c->deserializeJson(oldCab);
        } catch (const std::string&) {
        }
        // Passes on the original error; one raised during the restore is swallowed above and does
        // not replace it.
        throw;
    }
    // Stored only after both chains loaded, so after a failure joinBlocks still uses the states of
    // the amp that stayed.
    m_loadedStates = std::move(states);
}

Json::Value AmpBaseModel::joinBlocks() const {
    Json::Value items(Json::arrayValue);
    // The head comes before the cab because splitBlocks relies on this order to find the border
    // again.
    for (const AmpChainModel* chain : {static_cast<const AmpChainModel*>(AmpHead()), static_cast<const AmpChainModel*>(AmpCab())}) {
        if (!chain) continue;
        const Json::Value part = chain->serializeToJson();
        ov::json::forEachEntry(member(member(part, "blocks"), "items"), [&](const Json::Value& e) { items.append(e); });
    }
    for (auto& item : items) {
        if (!item.isObject()) continue;
        const std::string id = idText(item);
        if (!isRestoredStateId(id)) continue;
        // These blocks are written with the state from the loaded document, not with their current
        // one. Without a recorded state the current one stays. Only the output changes, not the
        // blocks.
        auto it = m_loadedStates.find(id);
        if (it != m_loadedStates.end()) item["isActive"] = it->second;
    }
    Json::Value out(Json::objectValue);
    out["sigPath"]["blocks"]["items"] = items;
    return out;
}

// If both chains hold the id, the block in the cab is returned.
BlockModel* AmpBaseModel::blockInCabThenHead(const std::string& id) const {
    if (const AmpCabModel* c = AmpCab())
        if (BlockModel* b = c->block(id)) return b;
    if (const AmpHeadModel* h = AmpHead()) return h->block(id);
    return nullptr;
}

bool AmpBaseModel::blockInHeadOrCab(const std::string& id) const {
    if (const AmpHeadModel* h = AmpHead())
        if (h->block(id)) return true;
    const AmpCabModel* c = AmpCab();
    return c && c->block(id);
}

bool AmpBaseModel::writeAmpFolder(const std::string& folder, const std::string& name, const std::string& id,
                                  const std::string& version, const std::string& iconBase64) {
    // Everything is prepared first, so that a failure leaves the folder as it was as far as
    // possible: every file is replaced whole or not at all.
    const Json::Value data = serializeToJson();
    PanelModel* p = panelModel();
    const Json::Value tmpl = p ? p->serializeToJson() : Json::Value(Json::objectValue);
    // An existing meta.json is read first, so that fields other than the four set below survive a
    // save.
    Json::Value meta;
    const std::string metaPath = ProductHelper::pathConcatV2(folder, {"meta.json"});
    if (!ProductHelper::fileExistsAtPath(metaPath)) {
        meta = Json::Value(Json::objectValue);
    } else if (!ProductHelper::readJsonFile(metaPath, meta) || !meta.isObject()) {
        OVLOG(2, "AMP %s: meta.json cannot be read and is written anew: %s", id.c_str(), metaPath.c_str());
        meta = Json::Value(Json::objectValue);
    }
    meta["displayName"] = name;
    meta["id"] = id;
    meta["description"] = "description for " + name;
    meta["version"] = version;
    const std::string icon = iconBase64.empty() ? std::string() : crypto::Decryptor::Base64Decode(iconBase64);

    ProductHelper::createDirectoryAtPath(folder);
    // Success is judged by whether the folder exists now, which also covers one that was there
    // before.
    if (!ProductHelper::fileExistsAtPath(folder)) {
        OVLOG(2, "AMP %s: folder cannot be created: %s", id.c_str(), folder.c_str());
        return false;
    }
    // Each write runs only if those before it succeeded. meta.json follows the data and the
    // template, so name and version do not change on disk when one of these fails.
    bool ok = ProductHelper::writeJsonToFile(data, ProductHelper::pathConcatV2(folder, {"data.json"}));
    ok = ok && ProductHelper::writeJsonToFile(tmpl, ProductHelper::pathConcatV2(folder, {"template.json"}));
    ok = ok && ProductHelper::writeJsonToFile(meta, metaPath);
    // Without a new icon, an icon.png already in the folder is kept.
    if (ok && !iconBase64.empty())
        ok = ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(icon.data()), icon.size(),
                                            ProductHelper::pathConcatV2(folder, {"icon.png"}));
    if (!ok) OVLOG(2, "AMP %s: save failed: %s", id.c_str(), folder.c_str());
    return ok;
}

bool AmpBaseModel::renameInFolder(const std::string& folder, const std::string& id, const std::string& name) {
    const std::string path = ProductHelper::pathConcatV2(folder, {"meta.json"});
    Json::Value meta;
    if (!ProductHelper::readJsonFile(path, meta) || !meta.isObject()) {
        // A meta file that cannot be read is never replaced by a rename.
        OVLOG(2, "AMP %s: rename refused, meta.json cannot be read: %s", id.c_str(), path.c_str());
        return false;
    }
    // Only the name changes: the version and description stay, so no upgrade reruns.
    meta["displayName"] = name;
    // The id is written as well, so it agrees with the caller's id even if the file held another.
    meta["id"] = id;
    return ProductHelper::writeJsonToFile(meta, path);
}
