// Designer pedals on the live path: where they are, their module parameters and the exchange of
// a delay or modulation module for another type.
#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "engine/ZemaPedalFx.h"
#include "model/BlockModel.h"
#include "model/DistortionModel.h"
#include "model/SigPathModel.h"
#include "sigpath/AmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/fxdata/FxData.h"

#include <algorithm>
#include <cctype>
#include <memory>

using namespace ov::audioprocessor;

namespace ov::zema {

namespace {

// Finds designer pedals on the live path, reads and writes their module parameters, and exchanges
// a delay or modulation module for another type. Most operations take the read guard, resolve a
// position to a pedal and go through its pedalModel; a position without a suitable pedal ends in a
// neutral result. An exchange builds the successor from the old module's JSON first and then swaps
// it in at the same index of the pedal's block collection, so the processing order stays the same.
ZEMADistortion* pedalAt(RuvoSoundFlowModel* flow, const FxIndex& index) {
    return dynamic_cast<ZEMADistortion*>(ov::sigpath::GetDistOnSigPath(flow, index));
}

// Sizes are compared first, so std::equal cannot read past the end of b. The casts to unsigned
// char are needed because std::tolower is undefined for negative char values.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// Returns null if the pedal, its model or its signal path is missing, so callers test one pointer.
OVCollection* blocksOf(ZEMADistortion* pedal) {
    DistortionModel* m = pedal ? pedal->pedalModel : nullptr;
    SigPathModel* sp = m ? m->sigPath() : nullptr;
    return sp ? sp->blocks() : nullptr;
}

// The collection must not be null. An entry that is not a BlockModel gives null, which the loops
// skip.
BlockModel* blockAt(OVCollection* c, int i) { return dynamic_cast<BlockModel*>(c->modelAt(i)); }

// Moves what the old module's JSON holds into a new module of another type.
std::unique_ptr<BlockModel> successorOf(BlockModel* old, const std::string& id) {
    // Held by a unique_ptr, so the new block is freed on any path that does not hand it to a
    // collection.
    std::unique_ptr<BlockModel> made(BlockModel::createDistortionBlockWithId(id));
    if (!made) return nullptr;
    Json::Value j = old->serializeToJson();
    if (!j.isNull()) {
        // The old JSON carries the old module's id. It is overwritten before loading so that the
        // new block does not take over the type it replaces.
        j["id"] = id;
        made->deserializeJson(j);
    }
    return made;
}

} // namespace

bool RuvoSigPathImpl::IsPedalPreset(const FxIndex& index) const {
    ReadGuard r(*this);
    auto* deco = dynamic_cast<CFxMidiDeco*>(GetFxFromSigPath(index));
    if (!deco) {
        OV_ENGINE_LOG(2, "midi deco is null");
        return false;
    }
    return deco->wrapped()->IsPedalPreset();
}

// Returns {-1, -1, -1} when nothing matches. An empty id is refused at once, as it would otherwise
// match a pedal whose metadata id is empty.
FxIndex RuvoSigPathImpl::FindFirstOfDistPedalOnSigPathByPedalID(const std::string& pedalId) {
    FxIndex none{-1, -1, -1};
    if (pedalId.empty()) return none;
    ReadGuard r(*this);
    const auto names = ZEMADistortion::availableDescriptorNames();
    FxIndex found = none;
    // The callback returns true to go on and false to stop, so the first match in walking order is
    // the result.
    ov::sigpath::forEachSectionPosition(m_ruvoSoundFlowModel, [&](AudioProcessor* p, int section, int row) {
        auto* deco = dynamic_cast<CFxMidiDeco*>(p);
        if (!deco) return true;
        const std::wstring product = ov::sigpath::productIdOf(deco);
        if (std::find(names.begin(), names.end(), product) == names.end()) return true;
        auto* pedal = dynamic_cast<ZEMADistortion*>(deco->wrapped().get());
        if (!pedal) return true;
        const Json::Value meta = pedal->getMetaData();
        if (!meta.isObject() || !meta["id"].isString() || meta["id"].asString() != pedalId) return true;
        found = FxIndex{0, section, row};
        return false;
    });
    return found;
}

// An unreachable pedal gives 0, the same as a parameter that really is 0; only the log shows the
// difference.
float RuvoSigPathImpl::GetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    if (!pedal || !pedal->pedalModel) {
        OV_ENGINE_LOG(2, "pDist is null");
        return 0.0f;
    }
    return pedal->pedalModel->getDspParameterAtIndex(moduleId, parameter);
}

void RuvoSigPathImpl::SetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter,
                                                 float value) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    if (!pedal || !pedal->pedalModel) {
        OV_ENGINE_LOG(2, "pDist is null");
        return;
    }
    pedal->pedalModel->setDspParameterAtIndex(moduleId, parameter, value);
}

std::string RuvoSigPathImpl::GetCurrentDelay1IdOfZEMAPedal(const FxIndex& index) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    if (!pedal) {
        OV_ENGINE_LOG(2, "pPedal is null");
        return std::string();
    }
    // Only a delay model has this stage to report. Any other pedal model gives an empty string.
    auto* model = dynamic_cast<ZemaDelayModel*>(pedal->pedalModel);
    SigPathModel* sp = model ? model->sigPath() : nullptr;
    BlockModel* b = sp ? sp->delayStageBlock() : nullptr;
    return b ? b->getStr("id") : std::string();
}

std::string RuvoSigPathImpl::GetCurrentModIdOfZEMAPedal(const FxIndex& index) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    if (!pedal) return std::string();
    auto* model = dynamic_cast<ZemaModulationModel*>(pedal->pedalModel);
    if (!model) {
        OV_ENGINE_LOG(2, "model is null.");
        return std::string();
    }
    SigPathModel* sp = model->sigPath();
    BlockModel* b = sp ? sp->modStageBlock() : nullptr;
    return b ? b->getStr("id") : std::string();
}

// The uuid argument is compared with the id a block was made with, not with the block's uuid
// field. The result lists positions within the one channel: the same pedal at 1 and 4 gives {1,
// 4}.
std::vector<int> RuvoSigPathImpl::GetPedalPresetByUuid(const FxIndex& index, const std::string& uuid) const {
    ReadGuard r(*this);
    std::vector<int> out;
    auto* grapher = m_ruvoSoundFlowModel->grapher;
    auto it = grapher->GetGroup(index.group);
    if (it == grapher->GetGroupList().end()) {
        OV_ENGINE_LOG(2, "RuvoSigPath::GetPedalPresetByUuid error, group: %d is out of size: %d", index.group,
                      grapher->GetGroupSize());
        return out;
    }
    // The group iterator is checked before this line dereferences it. A channel out of range gives
    // an empty list without a log entry.
    if (index.channel < 0 || index.channel >= (*it)->ChannelCount()) return out;
    for (int i = 0; i < (*it)->SizeOfChannel(index.channel); ++i) {
        auto* deco = dynamic_cast<CFxMidiDeco*>((*it)->GetProcessor(index.channel, i));
        if (!deco) continue;
        // The id the block was made with: a pedal's id, else its registry id.
        const std::string id = deco->pedalDspId.empty() ? deco->name() : deco->pedalDspId;
        if (id == uuid) out.push_back(i);
    }
    return out;
}

// The id alone decides which stage is exchanged: the delay ids are tested first, then those of the
// two modulation stages. An id of none of these groups is logged and changes nothing.
void RuvoSigPathImpl::ChangePedalDspType(const FxIndex& index, const std::string& moduleId) {
    ReadGuard r(*this);
    if (BlockModel::isDelayStagePresetID(moduleId)) {
        ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
        OVCollection* blocks = blocksOf(pedal);
        if (!blocks) return;
        int at = -1;
        std::unique_ptr<BlockModel> made;
        for (int i = 0; i < blocks->size(); ++i) {
            BlockModel* b = blockAt(blocks, i);
            if (b && BlockModel::isDelayStagePresetID(b->getStr("id"))) {
                // The successor is made before anything is removed, so if creation fails the
                // collection stays untouched.
                made = successorOf(b, moduleId);
                at = i;
                break;
            }
        }
        if (at < 0 || !made) return;
        BlockModel* tone = nullptr;
        for (int i = 0; i < blocks->size() && !tone; ++i) {
            BlockModel* b = blockAt(blocks, i);
            if (b && sameIgnoringCase(b->getStr("id"), BlockModel::delay2Name)) tone = b;
        }
        // The delay2Name block is switched off while its neighbour is missing from the collection
        // and switched on afterwards. It therefore ends up active even if it was off before.
        if (tone) tone->deactivate();
        // Removing and adding at the same index keeps the order: with at = 2, the later blocks
        // move down one place and then back up. release() hands ownership to the collection.
        blocks->removeAt(at);
        blocks->add(OVModelValue(made.release()), at);
        if (tone) tone->activate();
        return;
    }
    const bool first = BlockModel::isMod1StagePresetID(moduleId);
    if (!first && !BlockModel::isMod2StagePresetID(moduleId)) {
        OV_ENGINE_LOG(2, "error");
        return;
    }
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    OVCollection* blocks = blocksOf(pedal);
    if (!blocks) return;
    for (int i = 0; i < blocks->size(); ++i) {
        BlockModel* b = blockAt(blocks, i);
        if (!b) continue;
        const std::string id = b->getStr("id");
        const bool isFirst = BlockModel::isMod1StagePresetID(id), isSecond = BlockModel::isMod2StagePresetID(id);
        if (!isFirst && !isSecond) continue;
        // Comes before the stage test, so a block of the other stage met on the way is switched
        // off as well. With a first-stage block at 1 and a second-stage block at 2, a second-stage
        // id deactivates both and replaces the one at 2.
        b->deactivate();
        if (isFirst != first) continue;
        std::unique_ptr<BlockModel> made = successorOf(b, moduleId);
        if (!made) return;
        // Activated before it enters the collection, so the chain does not receive an inactive
        // module.
        made->activate();
        blocks->removeAt(i);
        blocks->add(OVModelValue(made.release()), i);
        return;
    }
}

} // namespace ov::zema
