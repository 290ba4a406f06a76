/*
 * Lets a designed amp play in the live path as an effect whose part is 0 for the head and 1 for
 * the cabinet. The derived effect owns the amp model, attaches it to both chains and empties them
 * again before the model is destroyed. Audio goes to the chain of the effect's part, while system
 * parameters and activation go to both. Edits to the design mostly work on a document: the model
 * is serialized, entries are swapped by id and the result is loaded back. The builders at the end
 * create such effects for the descriptors and own them until release.
 */
#include "engine/ZemaAmpFx.h"

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "engine/EffectCatalogue.h"
#include "platform/vdsp/vDSP.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <set>
#include <sstream>

using ov::audioprocessor::ProcessParam;
using ov::audioprocessor::SystemParam;
using ov::json::member;
using ov::audioprocessor::copyBuffer;

namespace ov::zema {

namespace {

// Ids that setCabInfo treats as the same slot, so that one cabinet's entry can replace another's.
const std::set<std::string> k_cabModuleIdSet = {"zema.cab", "zema.cab2", "zema.cab2celestion", "zema.IRLoader",
                                                "ZA2.KorvexCab"};

// The result refers into amp, so callers keep the serialized document in a local variable while
// they use the items.
const Json::Value& itemsOf(const Json::Value& amp) { return member(member(member(amp, "sigPath"), "blocks"), "items"); }

std::string idOf(const Json::Value& item) { return ov::json::str(member(item, "id")); }

std::wstring wide(const std::string& s) { return utf8toWStr(s); }

} // namespace

// ---------------------------------------------------------------- cabinet chain

bool CabSigpath::Process(ProcessParam* p) {
    // Held until the method returns, so it covers the group's run and the fold to mono as well as
    // the activity check.
    std::lock_guard<CppLock> g(lock);
    const int c = p->channels;
    const bool stereo = stereoOut.load(std::memory_order_relaxed);
    if (IsActive()) {
        if (c == 1) {
            // The cabinet blocks run on two channels, so a mono input is doubled first. The
            // parameter therefore needs buffers for a second channel even when its count is 1.
            p->channels = 2;
            copyBuffer(p->in[1], p->in[0]);
        }
        const bool r = GroupProcess(p);
        // Folding takes the average of both sides in place: samples 0.6 and 0.2 add up to 0.8 and
        // are halved to 0.4. Halving keeps two equal sides at their original level.
        if (c == 1 && r && !stereo) {
            p->channels = 1;
            AutoBuffer& l = p->out[0];
            const AutoBuffer& rgt = p->out[1];
            if (l.count == rgt.count) vDSP_vadd(l.data, 1, rgt.data, 1, l.data, 1, vDSP_Length(l.count));
            const float half = 0.5f;
            vDSP_vsmul(l.data, 1, &half, l.data, 1, vDSP_Length(l.count));
        }
        return r;
    }
    // An inactive chain returns false without touching the outputs, except here: a mono input with
    // stereo output requested is still copied to both sides, so the channel count matches the
    // request.
    if (c == 1 && stereo) {
        p->channels = 2;
        copyBuffer(p->out[0], p->in[0]);
        copyBuffer(p->out[1], p->in[0]);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- shared amp part

ZemaAmpBase::~ZemaAmpBase() = default;

// Each chain is compared with the parameters it already holds, so one may be updated while the
// other is skipped. The flags go into a copy, which leaves the caller's parameters as they were.
void ZemaAmpBase::setSystemParam(const SystemParam& p) {
    if (const int flags = audioprocessor::changeFlagsFor(p, headChain.systemParam)) {
        SystemParam q = p;
        q.changeFlags = flags;
        headChain.onSystemParamChanged(q);
    }
    SystemParam c = p;
    // Forced before the comparison, so a change of the incoming count from 1 to 2 alone is not
    // seen as a change for the cabinet.
    c.inputChannels = 2;
    if (const int flags = audioprocessor::changeFlagsFor(c, cabChain.systemParam)) {
        c.changeFlags = flags;
        cabChain.onSystemParamChanged(c);
    }
}

// Brings the head chain's blocks to the active states recorded for their ids. Without a head or
// its block collection nothing happens.
void ZemaAmpBase::applyOriginActiveState(AmpHeadModel* head, const std::map<std::string, bool>& states) {
    if (!head || !head->blocks()) return;
    for (const auto& [id, on] : states) {
        // States recorded for other ids are ignored here, and their blocks keep what they have.
        if (id != "zema.preamp" && id != "zema.poweramp" && id != "zema.tonestack") continue;
        // The smaller of the two counts is the limit, so the index stays inside the chain even
        // while the model and the chain differ in length.
        const int n = std::min(head->blocks()->size(), headChain.blockCount());
        for (int i = 0; i < n; ++i) {
            IBlock* b = headChain.getBlock(i);
            if (b && b->getId() == id) on ? b->activate() : b->deactivate();
        }
    }
}

// Here the recorded id and the block's id need not be equal; both only have to pass the cabinet id
// test. If several recorded ids pass, they are applied in the map's key order and the last one
// decides.
void ZemaAmpBase::applyOriginActiveState(AmpCabModel* cab, const std::map<std::string, bool>& states) {
    if (!cab || !cab->blocks()) return;
    for (const auto& [id, on] : states) {
        if (!BlockModel::isCabIrCelestionPresetID(id)) continue;
        const int n = std::min(cab->blocks()->size(), cabChain.blockCount());
        for (int i = 0; i < n; ++i) {
            IBlock* b = cabChain.getBlock(i);
            if (b && BlockModel::isCabIrCelestionPresetID(b->getId())) on ? b->activate() : b->deactivate();
        }
    }
}

// Collects the design entries that belong to the cabinet's blocks, in the order of those blocks.
// The result is an array in every case, and an empty one when there is no model or cabinet.
Json::Value ZemaAmpBase::getCabInfo(AmpCabModel* cab) {
    Json::Value out(Json::arrayValue);
    if (!ampModel || !cab || !cab->blocks()) return out;
    const Json::Value amp = ampModel->serializeToJson();
    const Json::Value& items = itemsOf(amp);
    OVCollection* blocks = cab->blocks();
    for (int i = 0; i < blocks->size(); ++i) {
        OVModel* b = blocks->modelAt(i);
        if (!b) continue;
        const std::string id = b->getStr("id");
        ov::json::forEachEntry(items, [&](const Json::Value& item) {
            if (idOf(item) == id) out.append(item);
        });
    }
    return out;
}

// Edits a serialized copy of the whole amp and loads it back, so the model sees the new entries
// only in the final call. What that call throws passes through to the caller.
void ZemaAmpBase::setCabInfo(const Json::Value& info, AmpCabModel*) {
    if (!ampModel) return;
    Json::Value amp = ampModel->serializeToJson();
    Json::Value& items = amp["sigPath"]["blocks"]["items"];
    // Only containers are walked. With any other kind of value no entry is replaced, and the
    // document is loaded back with its items as they were.
    if ((info.isArray() || info.isObject()) && (items.isArray() || items.isObject())) {
        ov::json::forEachEntry(info, [&](const Json::Value& e) {
            const std::string b = idOf(e);
            for (auto& item : items) {
                if (!item.isObject()) continue;
                // Read afresh for every entry, because an earlier one may have replaced this item.
                // An item "zema.cab" gives way to an entry "zema.cab2"; if "zema.IRLoader" follows
                // in info, it replaces that one in turn.
                const std::string a = idOf(item);
                // The cabinet modules stand in for one another.
                if (a == b || (k_cabModuleIdSet.count(a) && k_cabModuleIdSet.count(b))) item = e;
            }
        });
    }
    ampModel->deserializeJson(amp);
}

// Swaps the first cabinet block with oldId for a new block with newId, and remembers the settings
// of the old one in set k. Going from one block to another and back with the same k therefore
// restores the first block's settings. False means that nothing was swapped.
bool ZemaAmpBase::ChangeBlockFxWithId(int k, std::string& oldId, std::string& newId, AmpCabModel* cab) {
    // The live path keeps the index within the three kept sets; anything else is refused.
    if (k < 0 || k >= int(savedBlockItems.size()) || !cab || !cab->blocks() || !ampModel) return false;
    // Created before the search, so an id that yields no block leaves the cabinet untouched. The
    // pointer also frees the new block if oldId is not found.
    std::unique_ptr<BlockModel> created(BlockModel::createBlockWithId(newId));
    if (!created) return false;
    OVCollection* c = cab->blocks();
    auto& saved = savedBlockItems[size_t(k)];
    for (int i = 0; i < c->size(); ++i) {
        auto* b = dynamic_cast<BlockModel*>(c->modelAt(i));
        if (!b) continue;
        // Each block passed overwrites this flag, but the loop ends at the match, so the new block
        // takes over the active state of the one it replaces.
        created->set("isActive", __OVValue__(b->isActive()));
        if (b->getStr("id") != oldId) continue;

        // The snapshot has to be taken while the old block is still in the collection; after the
        // removal its settings would be missing from the document.
        const Json::Value amp = ampModel->serializeToJson();
        const Json::Value& items = itemsOf(amp);
        if (items.isArray())
            for (const auto& item : items)
                if (idOf(item) == oldId) {
                    saved[oldId] = item;
                    break;
                }

        // Removing first and adding at the same index keeps the block's place in the order.
        // Ownership moves from the local pointer to the collection's value.
        c->removeAt(i);
        c->add(OVModelValue(created.release()), i);

        auto kept = saved.find(newId);
        // Without a kept entry the new block stays as it was created. With one, the amp is
        // serialized again, since only now does the document hold an item with newId to overwrite.
        if (kept != saved.end()) {
            Json::Value again = ampModel->serializeToJson();
            Json::Value& list = again["sigPath"]["blocks"]["items"];
            for (auto& item : list) {
                if (idOf(item) == newId) {
                    item = kept->second;
                    ampModel->deserializeJson(again);
                    break;
                }
            }
        }
        return true;
    }
    return false;
}

// Switches the two kinds of block off by id in the chain, not in the serialized design, and leaves
// the other cabinet blocks as they are.
void ZemaAmpBase::deactiveToneMatchingAndEQ2(AmpCabModel* cab) {
    if (!cab || !cab->blocks()) return;
    const int n = std::min(cab->blocks()->size(), cabChain.blockCount());
    for (int i = 0; i < n; ++i) {
        IBlock* b = cabChain.getBlock(i);
        if (!b) continue;
        const std::string id = b->getId();
        if (id == "zema.eq2" || id == "zema.toneMatching") b->deactivate();
    }
}

// ---------------------------------------------------------------- effect

ZemaAmpFx::ZemaAmpFx(const IFxDescriptor* descriptor, int p) : CFx(descriptor, nullptr) { part = p; }

ZemaAmpFx::~ZemaAmpFx() = default;

// Both chains are attached whichever part this effect plays. A null model is accepted and leaves
// the chains without a source of blocks.
void ZemaAmpFx::attachModel(AmpBaseModel* model) {
    ampModel = model;
    if (!model) return;
    if (AmpHeadModel* h = model->AmpHead()) h->setCore(&headChain);
    if (AmpCabModel* c = model->AmpCab()) c->setCore(&cabChain);
}

void ZemaAmpFx::detachChains() {
    // Blocks are taken from the end until the count reaches zero, so no index shifts under the
    // loop. The cores are cleared afterwards, which leaves head and cab without a pointer to these
    // chains.
    for (SigPathImpl* chain : {static_cast<SigPathImpl*>(&headChain), static_cast<SigPathImpl*>(&cabChain)})
        while (chain->blockCount() > 0) chain->removeBlock(chain->blockCount() - 1);
    if (ampModel) {
        if (AmpHeadModel* h = ampModel->AmpHead()) h->setCore(nullptr);
        if (AmpCabModel* c = ampModel->AmpCab()) c->setCore(nullptr);
    }
}

// A part other than 0 or 1 plays nothing and returns false.
bool ZemaAmpFx::Process(ProcessParam* p) {
    switch (part) {
    case 0: return headChain.Process(p);
    case 1: return cabChain.Process(p);
    default: return false;
    }
}

// The flag is meant for the base class alone; both chains are activated whatever its value.
void ZemaAmpFx::Activate(bool b) {
    CFx::Activate(b);
    headChain.Activate();
    cabChain.Activate();
}

void ZemaAmpFx::Deactivate() {
    CFx::Deactivate();
    headChain.Deactivate();
    cabChain.Deactivate();
}

void ZemaAmpFx::setSampleRate(double rate) {
    // Written as a negated comparison so that NaN is refused too. The upper bound keeps the
    // conversion to int in range.
    if (!(rate >= 1.0) || rate > 1.0e7) return;
    // Starts from the parameters of the chain being played, so fields other than the rate keep
    // that chain's values.
    SystemParam p = part == 0 ? headChain.systemParam : cabChain.systemParam;
    p.sampleRate = int(rate);
    setSystemParam(p);
}

int ZemaAmpFx::channels() { return part == 0 ? headChain.systemParam.inputChannels : cabChain.systemParam.inputChannels; }

// For the cabinet part the count does not reach the cabinet chain, because setSystemParam sets
// that one to 2 again; only the head chain can receive n.
void ZemaAmpFx::setChannels(int n) {
    if (n < 1 || n > 2) return;
    SystemParam p = part == 0 ? headChain.systemParam : cabChain.systemParam;
    p.inputChannels = n;
    setSystemParam(p);
}

// Null when there is no model, no cab or no cabinet block, so every caller has to check the
// result.
BlockModel* ZemaAmpFx::cabBlock() const {
    const AmpCabModel* cab = ampModel ? static_cast<const AmpBaseModel*>(ampModel)->AmpCab() : nullptr;
    return cab ? cab->cabIrCelestionBlock() : nullptr;
}

// The cabinet part exposes the parameters of its cabinet block only, and none until that block has
// a core. The head part exposes the numbering of the amp model.
int ZemaAmpFx::getNumParameters() {
    if (part == 1) {
        BlockModel* b = cabBlock();
        return b && b->core ? b->core->paramCount() : 0;
    }
    return part == 0 && ampModel ? ampModel->numberOfParameters() : 0;
}

float ZemaAmpFx::getParameter(int index) {
    if (part == 1) {
        BlockModel* b = cabBlock();
        return b ? b->paramValueForIndex(index) : 0.0f;
    }
    return part == 0 && ampModel ? ampModel->getParameterAtIndex(index) : 0.0f;
}

void ZemaAmpFx::setParameter(int index, float value) {
    // Has to come before the clamp: comparisons with NaN are false, so std::clamp would return it
    // unchanged.
    if (std::isnan(value)) return;
    // A value of 1.7 is stored as 1 and one of -0.2 as 0.
    value = std::clamp(value, 0.0f, 1.0f);
    if (part == 1) {
        if (BlockModel* b = cabBlock())
            if (index >= 0 && b->core && index < b->core->paramCount()) b->setParamValueTo(value, index);
        return;
    }
    if (part == 0 && ampModel) ampModel->setParameterAtIndex(index, value);
}

std::wstring ZemaAmpFx::getParameterText(int index) {
    return ampModel ? wide(ampModel->getParameterTextAtIndex(index)) : std::wstring();
}

// The display name is also copied to the model, so ampName follows the metadata.
void ZemaAmpFx::setMetaData(Json::Value& meta) {
    metaDataCache = meta;
    if (ampModel) ampModel->set("ampName", __OVValue__(ov::json::str(member(meta, "displayName"))));
}

// Loads on first use: a cached value wins, otherwise the file found through the amp's id is parsed
// and kept. A failed read is not cached, so the next call tries again.
Json::Value ZemaAmpFx::getMetaData() {
    if (!metaDataCache.isNull()) return metaDataCache;
    if (!ampModel) return Json::Value();
    const std::string path = metaDataPath(ampModel->getStr("ampId"));
    if (path.empty()) return Json::Value();
    Json::Value meta;
    if (ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(path), meta) && !meta.isNull()) metaDataCache = meta;
    return metaDataCache;
}

// The cast is needed because the first call may fill the cache; even this const form can read a
// file and change metaDataCache.
Json::Value ZemaAmpFx::getMetaData() const { return const_cast<ZemaAmpFx*>(this)->getMetaData(); }

void ZemaAmpFx::setMetaData(const Json::Value& meta) {
    // The named copy is not const, which selects the other overload. Passing meta on directly
    // would call this same method without end.
    Json::Value copy = meta;
    setMetaData(copy);
}

bool ZemaAmpFx::ChangeBlockFxWithId(int cacheIndex, std::string& oldId, std::string& newId) {
    return ampModel && ZemaAmpBase::ChangeBlockFxWithId(cacheIndex, oldId, newId, ampModel->AmpCab());
}

void ZemaAmpFx::applyOriginActiveState() {
    if (!ampModel) return;
    const std::map<std::string, bool> states = ampModel->loadedBlockStates();
    ZemaAmpBase::applyOriginActiveState(ampModel->AmpHead(), states);
    ZemaAmpBase::applyOriginActiveState(ampModel->AmpCab(), states);
}

void ZemaAmpFx::WillChangeAmpCab() {
    if (ampModel) deactiveToneMatchingAndEQ2(ampModel->AmpCab());
}

Json::Value ZemaAmpFx::getCabInfo() { return ampModel ? ZemaAmpBase::getCabInfo(ampModel->AmpCab()) : Json::Value(Json::arrayValue); }

void ZemaAmpFx::setCabInfo(const Json::Value& info) {
    if (!ampModel) return;
    // Exceptions from rebuilding the design end here and become a log entry, so callers get no
    // sign of failure beyond the log.
    try {
        ZemaAmpBase::setCabInfo(info, ampModel->AmpCab());
    } catch (...) {
        OVLOG(2, "ZemaAmp::setCabInfo error, the cabinet cannot be built; the amp is unchanged");
    }
}

Json::Value ZemaAmpFx::serializeAmpModel() const { return ampModel ? ampModel->serializeToJson() : Json::Value(); }

Json::Value ZemaAmpFx::serializePanel() const {
    const PanelModel* p = ampModel ? ampModel->panel() : nullptr;
    return p ? p->serializeToJson() : Json::Value();
}

void ZemaAmpFx::migrateAmpEQLevelValue(Json::Value& ampData, const std::string& version) {
    if (ampModel) ampModel->migrateAmpEQLevelValue(ampData, version);
}

void ZemaAmpFx::deserializeAmpModel(const Json::Value& ampData) {
    if (!ampModel) return;
    try {
        ampModel->deserializeJson(ampData);
    } catch (...) {
        OVLOG(2, "ZemaAmp::deserializeAmpModel error, the design cannot be built; the amp is unchanged");
    }
}

void ZemaAmpFx::deserializePanel(const Json::Value& panel) {
    if (PanelModel* p = ampModel ? ampModel->panel() : nullptr) p->deserializeJson(panel);
}

void ZemaAmpFx::setAmpId(const std::string& id) {
    if (ampModel) ampModel->set("ampId", __OVValue__(id));
}

std::string ZemaAmpFx::ampName() const { return ampModel ? ampModel->getStr("ampName") : std::string(); }

void ZemaAmpFx::setIconImage(const std::string& icon) {
    if (PanelModel* p = ampModel ? ampModel->panel() : nullptr) p->set("iconImage", __OVValue__(icon));
}

// Visits the head's blocks before the cabinet's and skips empty slots. The callback should not add
// or remove blocks, since that would shift the indices being walked.
void ZemaAmpFx::forEachAmpBlock(const std::function<void(IBlock&)>& fn) {
    for (SigPathImpl* chain : {static_cast<SigPathImpl*>(&headChain), static_cast<SigPathImpl*>(&cabChain)})
        for (int i = 0; i < chain->blockCount(); ++i)
            if (IBlock* b = chain->getBlock(i)) fn(*b);
}

// ---------------------------------------------------------------- generations

const std::wstring ZemaAmp::PRODUCT_ID = L"ZemaAmp";
const std::wstring ZemaAmp2::PRODUCT_ID = L"ZemaAmp2";

// The model is a member of this class and does not exist yet while the base constructor runs, so
// it is initialized and attached here.
ZemaAmp::ZemaAmp(const IFxDescriptor* descriptor, int p) : ZemaAmpFx(descriptor, p) {
    amp.init();
    attachModel(&amp);
}

// Must happen in this body: the amp member is destroyed right after it, while the chains live in a
// base class and go later. Otherwise they would still hold blocks of a destroyed model.
ZemaAmp::~ZemaAmp() { detachChains(); }

void ZemaAmp::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    // The cabinet runs in stereo whatever the head gets, as for the second generation.
    setSystemParam(p);
}

// An empty result means that no folder is known, and getMetaData then returns null.
std::string ZemaAmp::metaDataPath(const std::string& ampId) const {
    std::string folder = ZemaAmpHelper::folderOfZemaAmp(ampId);
    if (folder.empty()) return {};
    ProductHelper::appendBackslashToPath(folder);
    return folder + "meta.json";
}

ZemaAmp2::ZemaAmp2(const IFxDescriptor* descriptor, int p) : ZemaAmpFx(descriptor, p) {
    amp.init();
    attachModel(&amp);
}

ZemaAmp2::~ZemaAmp2() { detachChains(); }

void ZemaAmp2::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    setSystemParam(p);
}

// The cabinet part formats its own value with two significant digits, so 0.456 reads "0.46" and
// 0.5 reads "0.5". The classic locale keeps the decimal point whatever the user's locale.
std::wstring ZemaAmp2::getParameterText(int index) {
    if (part != 1) return ZemaAmpFx::getParameterText(index);
    BlockModel* b = cabBlock();
    if (!b) return {};
    std::wostringstream s;
    s.imbue(std::locale::classic());
    s.precision(2);
    s << b->paramValueForIndex(index);
    return s.str();
}

std::string ZemaAmp2::metaDataPath(const std::string& ampId) const {
    // The id becomes part of a path, so it is tested before any folder is joined with it.
    if (!ProductHelper::isSafePathComponent(ampId)) return {};
    // Bundled amps are read from the factory folder; other ids are looked up by category among the
    // document presets.
    if (ZemaAmp2Helper::isBundleFxAmp(ampId))
        return ProductHelper::pathConcatV2(ZemaAmp2Helper::bundleFactoryDefaultAmps(), {ampId, "meta.json"});
    std::string folder = ZemaAmp2Helper::docGlobalPresetItem(ZemaAmp2Helper::categoryPath(ampId), ampId);
    if (folder.empty()) return {};
    ProductHelper::appendBackslashToPath(folder);
    return folder + "meta.json";
}

} // namespace ov::zema

// ---------------------------------------------------------------- creation

namespace {

using ov::zema::ZemaAmp;
using ov::zema::ZemaAmp2;

// Owns the effect while it is being filled, so a load that throws also frees it. release must be
// the last call, because the other methods use the pointer it gives away.
class ZemaAmpBuild : public IZemaAmpBuild {
public:
    explicit ZemaAmpBuild(ZemaAmpDescriptor& d) : m_fx(new ZemaAmp(&d, d.kind())) {}
    std::string versionInPack(const std::string& folder) override { return m_fx->amp.versionOfZemaAmpInPack(folder); }
    std::string idInPack(const std::string& folder) override { return m_fx->amp.idOfZemaAmpInPack(folder); }
    std::string nameInPack(const std::string& folder) override { return m_fx->amp.nameOfZemaAmpInPack(folder); }
    std::string iconWithPack(const std::string& folder) override { return AmpModel::iconOfAmpWithPack(folder); }
    void setIdentity(const std::string& icon, const std::string& id, const std::string& name) override {
        AmpModel& amp = m_fx->amp;
        if (PanelModel* p = amp.panel()) p->set("iconImage", __OVValue__(icon));
        amp.set("ampId", __OVValue__(id));
        amp.set("ampName", __OVValue__(name));
        // Sent by hand once icon, id and name are set, so listeners that read the amp find the new
        // values.
        amp.triggerPropertyChange("controlPanel", OVArgs{{"newValue", amp["controlPanel"]}});
        amp.set("isCustomOrDownloaded", __OVValue__(amp.isCustom() || amp.isDownloaded()));
    }
    void removeReverbNoiseGate(Json::Value& data) override { AmpBaseModel::removeReverbNoiseGate(data); }
    void migrateAmpEQLevelValue(Json::Value& data, const std::string& version) override {
        m_fx->amp.migrateAmpEQLevelValue(data, version);
    }
    void deserializeJson(const Json::Value& data) override { m_fx->amp.deserializeJson(data); }
    void deserializeTemplate(const Json::Value& tmpl) override {
        if (PanelModel* p = m_fx->amp.panel()) p->deserializeJson(tmpl);
    }
    [[noreturn]] void throwModelError(int value) override { throw AmpModelExceptionType(value); }
    CFx* release() override { return m_fx.release(); }

private:
    std::unique_ptr<ZemaAmp> m_fx;
};

class ZemaAmp2Build : public IZemaAmp2Build {
public:
    explicit ZemaAmp2Build(ZemaAmp2Descriptor& d) : m_fx(new ZemaAmp2(&d, d.kind())) {}
    void replaceCategoryMaps(std::map<std::string, std::string> idToCategoryPath,
                             std::map<std::string, std::string> categoryPathToCategory) override {
        // Turns the map round for the model. emplace keeps the first path for a category, so if
        // "a" and "b" both map to "Rock", then "Rock" leads to "a".
        std::map<std::string, std::string> categoryToPath;
        for (const auto& [path, category] : categoryPathToCategory) categoryToPath.emplace(category, path);
        Amp2Model::replaceCategoryMaps(std::move(idToCategoryPath), std::move(categoryToPath));
    }
    bool hasCategoryLookup() override { return bool(m_fx->amp.categoryLookup); }
    std::string categoryPathOf(const std::string& ampId) override { return m_fx->amp.getCategoryPath(ampId); }
    void setRemote(bool remote) override { m_fx->amp.set("is_remote", __OVValue__(remote)); }
    void loadWithPack(const std::string& folder) override { m_fx->amp.loadWithPack(folder); }
    CFx* release() override { return m_fx.release(); }

private:
    std::unique_ptr<ZemaAmp2> m_fx;
};

} // namespace

// Has to run before a descriptor is asked to build an amp, since the descriptors reach these
// builders only through the two hooks.
void ZemaAmpEffects::installFactory() {
    ZemaAmpDescriptor::buildMaker = [](ZemaAmpDescriptor& d) -> std::unique_ptr<IZemaAmpBuild> {
        return std::make_unique<ZemaAmpBuild>(d);
    };
    ZemaAmp2Descriptor::buildMaker = [](ZemaAmp2Descriptor& d) -> std::unique_ptr<IZemaAmp2Build> {
        return std::make_unique<ZemaAmp2Build>(d);
    };
}
