// The cab module of an amp: its values, texts and meters for the page, and the exchange of one
// module for another.
#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "model/BlockModel.h"
#include "sigpath/AmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoGlobalSettingsManager.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/fxdata/FxData.h"

#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

using namespace ov::audioprocessor;

namespace ov::zema {

using ov::sigpath::ampBaseOf;
using ov::sigpath::isDesignerAmpKind;
using ov::sigpath::narrowText;

namespace {

// Meters of a module are a few floats; a size beyond this is no meter.
constexpr int kMaxMeterBytes = 1 << 16;

bool isCabModuleId(const std::string& id) { return BlockModel::isCabIrCelestionPresetID(id); }

AmpBaseModel* ampModelOf(CFx* fx) {
    ZemaAmpBase* base = ampBaseOf(fx);
    return base ? base->getAmp() : nullptr;
}

// The amp, its cab part and the speaker block can each be absent, and all three cases come out as
// null.
BlockModel* speakerBlockOf(CFx* fx) {
    AmpBaseModel* amp = ampModelOf(fx);
    AmpCabModel* cab = amp ? amp->AmpCab() : nullptr;
    return cab ? cab->cabIrCelestionBlock() : nullptr;
}

ov::sigpath::IDesignerAmp* designerAmpOf(CFx* fx) {
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    return deco ? dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get()) : nullptr;
}

// Turns raw meter bytes into numbers, dropping a tail shorter than one float: 10 bytes give two
// values. With active false each value becomes the lowest float, so the array keeps its length but
// shows no level.
Json::Value floatsOf(const std::vector<unsigned char>& bytes, bool active) {
    Json::Value out(Json::arrayValue);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float f;
        std::memcpy(&f, bytes.data() + i, 4);
        out.append(active ? double(f) : double(std::numeric_limits<float>::lowest()));
    }
    return out;
}

} // namespace

// No amp at the index gives an object with err_code -1, whereas an amp without a cab module, or an
// expansion head, gives an empty array. Readers must check the JSON type before they iterate.
Json::Value RuvoSigPathImpl::SerializeAmpCabDataToJson(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) {
        Json::Value err(Json::objectValue);
        err["err_code"] = -1;
        return err;
    }
    Json::Value out(Json::arrayValue);
    if (isDesignerAmpKind(kind)) {
        ov::sigpath::IDesignerAmp* amp = designerAmpOf(fx);
        if (!amp) return out;
        IBlock* module = nullptr;
        amp->forEachAmpBlock([&](IBlock& b) {
            const std::string id = b.getId();
            OV_ENGINE_LOG(4, "id = %s", id.c_str());
            // The visit runs over all blocks of the amp, so the null test keeps the first cab
            // module found and ignores later ones.
            if (!module && isCabModuleId(id)) module = &b;
        });
        if (!module) return out;
        for (int i = 0; i < module->paramCount(); ++i) {
            Json::Value e(Json::objectValue);
            e["index"] = i;
            e["value"] = double(module->paramValue(i));
            out.append(e);
        }
    } else if (kind == L"PackAmpCab") {
        // An expansion cab is itself the module, so the parameters of the block are listed
        // directly.
        for (int i = 0; i < fx->getNumParameters(); ++i) {
            Json::Value e(Json::objectValue);
            e["index"] = i;
            e["value"] = double(fx->getParameter(i));
            out.append(e);
        }
    }
    return out;
}

// In a designer amp the value goes to the speaker block of the amp's model, in an expansion cab to
// the block itself. Other kinds and missing blocks are ignored without a report.
void RuvoSigPathImpl::SetAmpCabDataParameter(const FxIndex& index, int parameter, float value) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) return;
    if (isDesignerAmpKind(kind)) {
        if (BlockModel* b = speakerBlockOf(fx)) b->setParamValueTo(value, parameter);
    } else if (kind == L"PackAmpCab") {
        fx->setParameter(parameter, value);
    }
}

bool RuvoSigPathImpl::ChangeAmpCabModule(const FxIndex& index, std::string& from, std::string& to) {
    // The new module is made before the write side is taken; the swap itself is one insert
    // and one removal under the group mutex.
    WriteGuard w(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) return false;
    // Only a dual path fed by one input channel turns stereo output off. With one channel and a
    // single path the first test already gives true; with a dual path and two channels the second
    // does.
    const bool stereo = !IsDualPath() || ownSystemParam().inputChannels != 1;
    if (isDesignerAmpKind(kind)) {
        ZemaAmpBase* base = ampBaseOf(fx);
        // For a designer amp, index.channel also selects the entry of savedBlockItems, so it must
        // lie within that list before the exchange is asked for.
        if (!base || index.channel < 0 || index.channel >= int(base->savedBlockItems.size())) return false;
        if (!base->ChangeBlockFxWithId(index.channel, from, to)) return false;
        ChannelSplitter::EnableStereoOut(fx, stereo);
        return true;
    }
    if (kind != L"PackAmpCab") return false;
    auto* old = dynamic_cast<CFxMidiDeco*>(fx);
    if (!old) return false;
    FxDescriptorManager* catalogue = m_ruvoSoundFlowModel->descriptorManager();
    IFxDescriptor* d = catalogue ? catalogue->getFxProvider(to) : nullptr;
    // An id unknown to the catalogue falls back to the default cab, so the exchange can succeed
    // with another module than the one asked for. It fails only if there is no default either.
    if (!d) d = m_ruvoSoundFlowModel->defaultAmpCab;
    if (!d) return false;
    std::shared_ptr<CFx> made;
    try {
        // Creation may throw; the exception is turned into false here, before the chain has been
        // touched, so the old cab stays in place.
        made = FxPool::sharedInstance().CreateFx(d, true);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::ChangeAmpCabModule error, %s", e.what());
        return false;
    }
    if (!made) return false;
    if (auto* cab = dynamic_cast<FxAmpCab*>(made.get())) cab->stereoOut = stereo;
    auto* deco = new CFxMidiDeco(made, std::string());
    // The uuid is carried over so that getUuid gives the same answer for this position after the
    // swap.
    deco->uuid = old->uuid;
    // The active state is copied before the insert, so a bypassed cab is replaced by one that is
    // bypassed from its first moment in the chain.
    if (old->IsActive()) deco->Activate();
    else deco->Deactivate();
    // The old module's response does not belong to the new one.
    const std::string oldKey = irKeyOf(old);
    // In place: the new cab goes in front of the old one, which then leaves; the group keeps
    // its size throughout, so neither the group nor the position changes.
    if (!m_ruvoSoundFlowModel->grapher->Insert(deco, index)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::ChangeAmpCabModule error, cannot insert at %s", ToStdString(index).c_str());
        // A refused insert leaves the new decorator with this method, which has to free it; the
        // old cab is still in the chain.
        delete deco;
        return false;
    }
    // The insert moved the old cab one place back: if it was at 3, the new one is now at 3 and the
    // old one at 4. Removing first would leave the group one block short in between.
    m_ruvoSoundFlowModel->grapher->Remove(FxIndex{index.group, index.channel, index.index + 1}, false, false);
    // The key was read before the removal, because the old block should not be touched once it has
    // left the chain.
    eraseIRInfo(oldKey);
    afterStructureChange();
    // The bypass status and the mono split rule are applied last, when the chain already holds the
    // new cab and no longer the old one.
    if (m_globalSettings) m_globalSettings->applyBypassStatus();
    applyMonoSplitRule();
    return true;
}

// Answers "cab" when there is no amp at the index. Otherwise the type is parsed from the speaker
// block's id in a designer amp, or from the descriptor's name in an expansion block, heads
// included.
std::string RuvoSigPathImpl::GetAmpCabType(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) return "cab";
    if (isDesignerAmpKind(kind)) {
        BlockModel* b = speakerBlockOf(fx);
        // A designer amp without a speaker block is treated as having the module that the name
        // table lists under kCab2.
        return ov::sigpath::parseCabType(b ? b->getStr("id") : BlockModel::BLOCK_NAME_TABLE.at(BlockModel::kCab2));
    }
    if (kind == L"PackAmpCab" || kind == L"PackAmpHead") {
        const std::string type =
            ov::sigpath::parseCabType(fx->descriptor() ? narrowText(fx->descriptor()->name()) : std::string());
        OV_ENGINE_LOG(4, "cabtype = %s", type.c_str());
        return type;
    }
    return "cab";
}

void RuvoSigPathImpl::WillChangeAmpCab(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx || !isDesignerAmpKind(kind)) return;
    if (ZemaAmpBase* base = ampBaseOf(fx)) base->WillChangeAmpCab();
}

// The second argument is not used: index.channel selects the list and moduleId is looked up in it.
// A channel outside the list gives false.
bool RuvoSigPathImpl::IsExistAmpCabMapById(const FxIndex& index, const std::string&, const std::string& moduleId) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx || !isDesignerAmpKind(kind)) return false;
    ZemaAmpBase* base = ampBaseOf(fx);
    if (!base || index.channel < 0 || index.channel >= int(base->savedBlockItems.size())) return false;
    return base->savedBlockItems[size_t(index.channel)].count(moduleId) != 0;
}

// An expansion cab is asked for its meter directly; for a designer amp cabType selects the block
// to ask. An unknown cabType, like a missing block, ends in a log line and a null value, not an
// empty array.
Json::Value RuvoSigPathImpl::GetAmpCabRealTimeData(const FxIndex& index, int id, const std::string& cabType) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (fx && kind == L"PackAmpCab") {
        const int size = fx->realtimeDataSize(id);
        // A size of zero or less, or above 65536 bytes, leaves the buffer empty, so no read is
        // made and the answer is an empty array.
        std::vector<unsigned char> bytes(size > 0 && size <= kMaxMeterBytes ? size_t(size) : 0);
        // A return of 0 is taken as no data, and the buffer is cleared so that its zeros are not
        // reported as levels.
        if (!bytes.empty() && fx->getRealtimeData(id, bytes.data(), int(bytes.size())) == 0) bytes.clear();
        return floatsOf(bytes, true);
    }
    if (fx && isDesignerAmpKind(kind)) {
        std::string blockId;
        if (cabType == "cab2") blockId = "zema.cab2";
        else if (cabType == "KorvexCab") blockId = "ZA2.KorvexCab";
        else if (cabType == "cab2celestion") blockId = "zema.cab2celestion";
        AmpBaseModel* amp = ampModelOf(fx);
        BlockModel* b = amp && !blockId.empty() ? amp->block(blockId) : nullptr;
        if (b && b->core) {
            const int size = b->core->realtimeDataSize(id);
            // The buffer starts zeroed and the result of the read is not consulted, so a block
            // that writes nothing shows zeros.
            std::vector<unsigned char> bytes(size > 0 && size <= kMaxMeterBytes ? size_t(size) : 0, 0);
            if (!bytes.empty()) b->core->getRealtimeData(id, bytes.data(), int(bytes.size()));
            // When the amp is bypassed, each value is replaced by the lowest float.
            const Json::Value out = floatsOf(bytes, fx->IsActive());
            OV_ENGINE_LOG(4, "arr = %s", out.toStyledString().c_str());
            return out;
        }
    }
    OV_ENGINE_LOG(2, "block is null");
    return Json::Value();
}

std::string RuvoSigPathImpl::GetAmpCabParameterText(const FxIndex& index, int parameter) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) return std::string();
    if (isDesignerAmpKind(kind)) {
        AmpBaseModel* amp = ampModelOf(fx);
        // For a designer amp the text comes from the block "zema.IRLoader", so the parameter
        // number counts within that block.
        BlockModel* b = amp ? amp->block("zema.IRLoader") : nullptr;
        if (!b || !b->core) {
            OV_ENGINE_LOG(2, "block is null");
            return std::string();
        }
        return b->core->paramValueString(parameter);
    }
    if (kind == L"PackAmpCab") return narrowText(fx->getParameterText(parameter));
    return std::string();
}

} // namespace ov::zema
