/*
 * Loads a chain of blocks from JSON, saves it, and passes list changes on to core.
 * deserializeJson() backs up the chain and calls read(), which empties the list, scans the
 * entries, adds blocks that older data lacks, and refills the list through one of two factories.
 * Listeners attached in init() turn the resulting "add" and "remove" events into calls on core.
 * Failures travel as thrown std::string values and lead to a restore from the backup. The active
 * flags seen while loading are kept by id and used again when saving.
 */
#include "model/SigPathModel.h"

#include "app/JsonSafe.h"
#include "app/Log.h"

#include <algorithm>
#include <cctype>

using ov::json::member;

namespace {

std::string idText(const Json::Value& entry) {
    const Json::Value& id = member(entry, "id");
    return id.isString() ? id.asString() : ov::json::str(id);
}

// Numbers count as true unless zero; text, null and containers are false, so "true" in quotes is
// false.
bool boolOf(const Json::Value& v) { return v.isBool() ? v.asBool() : (v.isNumeric() && v.asDouble() != 0.0); }

// Reads the entry at position 5 of the list, whatever its "id" says.
double level5(const Json::Value& entry) {
    const Json::Value& params = member(entry, "params");
    if (!params.isArray()) return -1.0; // "not read"
    return ov::json::number(member(ov::json::element(params, 5), "value"));
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for negative values, which a plain char
               // may hold.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool nonEmptyContainer(const Json::Value& v) { return (v.isArray() || v.isObject()) && !v.empty(); }

// A read of the stored copy of the chain never recovers again: a chain whose own copy cannot
// be read would otherwise recover forever.
thread_local int g_recoveryDepth = 0;

} // namespace

NullSigPath& NullSigPath::shared() {
    static NullSigPath* s = new NullSigPath(); // lives to process exit; models may outlive statics
    return *s;
}

OVModel* BlockModelFactory::operator()(const Json::Value& entry) {
    BlockModel* m = BlockModel::createBlockWithId(idText(entry));
    // Thrown as std::string because that is the type deserializeJson() catches to start the
    // restore.
    if (!m) throw std::string("invalid block in json");
    return m;
}

OVModel* DistortionBlockModelFactory::operator()(const Json::Value& entry) {
    const std::string id = idText(entry);
    BlockModel* m = BlockModel::createDistortionBlockWithId(id);
    if (!m) throw std::string("invalid block ") + id + " in json";
    return m;
}

OVProperties SigPathModel::defaults() const { return {{"blocks", OVModelValue(new OVCollection())}}; }

SigPathModel::~SigPathModel() {
    // The collection is shared and may outlive this model: its listeners must not.
    if (OVCollection* c = blocks()) c->offAllFrom(this);
}

OVCollection* SigPathModel::blocks() const {
    OVVariantPtr v = get("blocks");
    return v ? v->toCollection() : nullptr;
}

void SigPathModel::init() {
    // The base call must come first: it creates the collection that attachListeners() hooks onto.
    OVModel::init();
    core = &NullSigPath::shared();
    attachListeners();
}

void SigPathModel::attachListeners() {
    OVCollection* c = blocks();
    if (!c) return;
    // Registered with this as owner, so the destructor can remove the lambdas, which capture this,
    // from a collection that lives longer.
    c->on("add", this, [this](std::string, void*, const OVArgs& args) {
        auto item = args.find("item");
        auto index = args.find("index");
        if (item == args.end() || index == args.end() || !item->second || !index->second) return;
        auto* block = dynamic_cast<BlockModel*>(item->second->toModel());
        if (core && block && block->core) core->addBlock(block->core, index->second->toInt32());
    });
    c->on("remove", this, [this](std::string, void*, const OVArgs& args) {
        auto index = args.find("index");
        // The event arrives after the item has left the list; the index is the position it had
        // before.
        if (core && index != args.end() && index->second) core->removeBlock(index->second->toInt32());
    });
}

// Ids must match in full, so renaming "zema.power" leaves "zema.poweramp" alone. Both list and
// object forms are changed in place.
void SigPathModel::updateDspId(Json::Value& items, const std::string& from, const std::string& to) const {
    auto fix = [&](Json::Value& e) {
        if (!e.isObject()) return;
        const Json::Value& id = member(e, "id");
        if (id.isString() && id.asString() == from) e["id"] = to;
    };
    if (items.isArray()) {
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) fix(items[i]);
    } else if (items.isObject()) {
        for (const auto& name : items.getMemberNames()) fix(items[name]);
    }
}

void SigPathModel::deserializeJson(const Json::Value& json) {
    // Taken before read() empties the list. It bypasses serializeToJson(), so ids stay in their
    // in-memory form and the blocks' own active flags are kept.
    const Json::Value backup = serializeJsonProperties({"blocks"});
    try {
        read(json);
    } catch (const std::string& e) {
        OVLOG(2, "SigPathModel::deserializeJson error, %s", e.c_str());
        if (g_recoveryDepth > 0) throw;
        ++g_recoveryDepth;
        try {
            read(backup);
        } catch (const std::string& again) {
            // The stored copy cannot be rebuilt either: leave the chain empty rather than loop.
            OVLOG(2, "SigPathModel::deserializeJson error, restoring the chain failed: %s", again.c_str());
            if (OVCollection* c = blocks())
                while (c->size() > 0) c->removeAt(0);
        }
        --g_recoveryDepth;
    }
}

// Works in a fixed order: check, empty, scan, complete, refill, select, announce. The old blocks
// are removed one by one so that each removal reaches core. An exception after that point leaves
// the chain empty or partly filled, which the caller has to repair.
void SigPathModel::read(const Json::Value& json) {
    if (!json.isObject() || !json.isMember("blocks")) throw std::string("no blocks in json");
    OVCollection* collection = blocks();
    if (!collection) throw std::string("no block collection");
    while (collection->size() > 0) collection->removeAt(0);

    const Json::Value& jsonItems = member(member(json, "blocks"), "items");
    m_activeMap.clear();
    bool hasToneMatching = false, hasCelestion = false, hasDelay = false, hasModulation = false, hasMixer = false;
    bool mod1Active = false, mod2Active = false;
    double mod1Level = 1.0, mod2Level = 1.0, powerLevel = 1.0;
    ov::json::forEachEntry(jsonItems, [&](const Json::Value& entry) {
        const std::string id = idText(entry);
        const bool active = boolOf(member(entry, "isActive"));
        // If an id occurs more than once, the last entry decides.
        m_activeMap[id] = active;
        if (id.find("zema.toneMatching") != std::string::npos) hasToneMatching = true;
        if (id.find("zema.cab2celestion") != std::string::npos) hasCelestion = true;
        const double level = level5(entry);
        if (BlockModel::isDelayStagePresetID(id)) {
            hasDelay = true;
        } else if (BlockModel::isMod1StagePresetID(id)) {
            hasModulation = true;
            mod1Active = active;
            // level5() gives -1 when there is no parameter list; this check keeps the default of
            // 1.0 in that case.
            if (member(entry, "params").isArray()) mod1Level = level;
        } else if (BlockModel::isMod2StagePresetID(id)) {
            hasModulation = true;
            mod2Active = active;
            if (member(entry, "params").isArray()) mod2Level = level;
        } else if (BlockModel::isPedalPowerModuleID(id)) {
            if (member(entry, "params").isArray()) powerLevel = level;
        } else if (equalsIgnoreCase(id, BlockModel::sideChainMixerName)) {
            hasMixer = true;
        }
    });

    // Stays empty unless a block has to be added, which is how the choice of source below
    // recognises a change.
    Json::Value migrated(Json::objectValue);
    if (!hasToneMatching) {
        Json::Value items = jsonItems.isArray() || jsonItems.isObject() ? jsonItems : Json::Value(Json::arrayValue);
        if (items.isObject()) { // an object of entries becomes a list, in entry order
            Json::Value list(Json::arrayValue);
            ov::json::forEachEntry(items, [&](const Json::Value& e) { list.append(e); });
            items = list;
        }
        Json::Value tm(Json::objectValue);
        tm["id"] = "zema.toneMatching";
        tm["isActive"] = false;
        tm["name"] = "";
        tm["selected"] = false;
        Json::Value p(Json::objectValue);
        p["id"] = 0;
        p["value"] = 0;
        // params does not exist yet; append() turns the null member into an array.
        tm["params"].append(p);
        items.append(tm);
        migrated["blocks"]["items"] = items;
    }
    if (!hasMixer && (hasDelay || hasModulation)) {
        double mix = 1.0;
        // A delay block forces 1.0. With modulation alone, the first active stage supplies its
        // level: mod1 inactive and mod2 active at 0.4 gives 0.4, and with neither active it is
        // 1.0.
        if (!hasDelay && hasModulation) mix = mod1Active ? mod1Level : (mod2Active ? mod2Level : 1.0);
        const Json::Value& m = member(member(migrated, "blocks"), "items");
        // Continues from the list that already received the tone matching block, if there is one,
        // so that both additions survive.
        Json::Value base = nonEmptyContainer(m) ? m : jsonItems;
        if (!base.isArray()) {
            Json::Value list(Json::arrayValue);
            ov::json::forEachEntry(base, [&](const Json::Value& e) { list.append(e); });
            base = list;
        }
        Json::Value mixer(Json::objectValue);
        mixer["id"] = "zema.sideChainMixer";
        mixer["isActive"] = true;
        Json::Value p0(Json::objectValue), p1(Json::objectValue);
        p0["id"] = 0;
        p0["value"] = mix;
        p1["id"] = 1;
        p1["value"] = powerLevel;
        mixer["params"].append(p0);
        mixer["params"].append(p1);
        base.append(mixer);
        // The chain now has a mixer, so its power block takes the side-chain id.
        updateDspId(base, "zema.power", "zema.sideChainPower");
        migrated["blocks"]["items"] = base;
    }

    BlockModelFactory ampFactory;
    DistortionBlockModelFactory pedalFactory;
    // One celestion, delay or modulation entry is enough to have the whole chain built by the
    // distortion factory.
    OVCollection::ItemFactory* factory = (hasCelestion || hasDelay || hasModulation)
                                             ? static_cast<OVCollection::ItemFactory*>(&pedalFactory)
                                             : static_cast<OVCollection::ItemFactory*>(&ampFactory);
    const Json::Value* source = &member(json, "blocks");
    if (nonEmptyContainer(member(migrated, "blocks"))) {
        source = &migrated["blocks"];
    } else if (hasMixer) {
        // The input is const, so the rename needs a full copy; source must then point into that
        // copy.
        migrated = json;
        updateDspId(migrated["blocks"]["items"], "zema.power", "zema.sideChainPower");
        source = &migrated["blocks"];
    }
    collection->setItemFactory(factory);
    try {
        collection->deserializeJson(*source);
    } catch (...) {
        // Both factories are locals of this call, so the collection must drop the pointer on the
        // error path as well as on success.
        collection->setItemFactory(nullptr);
        throw;
    }
    collection->setItemFactory(nullptr);

    set("selBlock", OVVariantPtr());
    // The first selected block in chain order supplies "selBlock"; with none selected it stays
    // null.
    for (int i = 0; i < collection->size(); ++i) {
        auto* b = dynamic_cast<BlockModel*>(collection->modelAt(i));
        if (b && b->isSelected()) {
            set("selBlock", b->OVModel::get("id"));
            break;
        }
    }
    // Sent last, so listeners find the chain and the selection complete.
    trigger("didDeserializeJson", OVArgs{});
}

Json::Value SigPathModel::serializeToJson() const {
    Json::Value result = serializeJsonProperties({"blocks"});
    if (!result.isMember("blocks")) return result;
    Json::Value& items = result["blocks"]["items"];
    if (items.isArray())
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
            Json::Value& e = items[i];
            const std::string id = idText(e);
            if (id == "zema.preamp" || id == "zema.poweramp" || id == "zema.tonestack" ||
                BlockModel::isCabIrCelestionPresetID(id)) {
                // For these ids the flag read at the last load replaces the one the block wrote: a
                // "zema.preamp" loaded as inactive is saved as inactive. An id not seen at loading
                // keeps the block's own flag.
                auto it = m_activeMap.find(id);
                if (it != m_activeMap.end()) e["isActive"] = it->second;
            }
        }
    // Turns the in-memory id back into the one used in stored data.
    updateDspId(items, "zema.sideChainPower", "zema.power");
    return result;
}

BlockModel* SigPathModel::delayStageBlock() const {
    OVCollection* c = blocks();
    // The test of c in the loop condition covers a missing collection, which gives null.
    for (int i = 0; c && i < c->size(); ++i) {
        auto* b = dynamic_cast<BlockModel*>(c->modelAt(i));
        if (b && BlockModel::isDelayStagePresetID(b->getStr("id"))) return b;
    }
    return nullptr;
}

BlockModel* SigPathModel::modStageBlock() const {
    BlockModel* m1 = nullptr;
    BlockModel* m2 = nullptr;
    OVCollection* c = blocks();
    for (int i = 0; c && i < c->size(); ++i) {
        auto* b = dynamic_cast<BlockModel*>(c->modelAt(i));
        if (!b) continue;
        if (BlockModel::isMod1StagePresetID(b->getStr("id"))) m1 = b;
        else if (BlockModel::isMod2StagePresetID(b->getStr("id"))) m2 = b;
    }
    // The second stage wins only when it is active and the first is missing or inactive. With both
    // inactive the first is returned, and with just an inactive second stage the result is null.
    if ((!m1 || !m1->isActive()) && m2 && m2->isActive()) return m2;
    return m1;
}
