// The page's view of one block and the on/off list of the whole chain.
#include "engine/CFxMidiDeco.h"
#include "engine/CFxs.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"

using namespace ov::audioprocessor;

namespace ov::zema {

Json::Value RuvoSigPathImpl::SerializeApToJson(const FxIndex& index) {
    // The read side keeps a preset load from replacing the chain while it is read.
    ReadGuard r(*this);
    CFx* fx = m_ruvoSoundFlowModel->GetFxFromSigPath(index);
    if (!fx) {
        OV_ENGINE_LOG(4, "Serialize failed, group:%d, channel:%d, index:%d", index.group, index.channel, index.index);
        return Json::Value();
    }
    if (!fx->isSplitter() && !fx->isMixer() && !dynamic_cast<CFxMidiDeco*>(fx)) {
        OV_ENGINE_LOG(2, "get fx fail.");
        return Json::Value(Json::objectValue);
    }
    Json::Value v(Json::objectValue);
    v["Fx"] = serializeFxToJson(fx);
    return v;
}

Json::Value RuvoSigPathImpl::SerializeToToggleFxJson() const {
    ReadGuard r(*this);
    Json::Value out(Json::arrayValue);
    auto entry = [&out](int section, int row, bool active) {
        Json::Value e(Json::objectValue);
        e["index"]["section"] = section;
        e["index"]["row"] = row;
        e["active"] = active;
        out.append(e);
    };
    CFxs* chain = m_ruvoSoundFlowModel->chain;
    if (!chain) return out;
    for (size_t pos = 0; pos < chain->size(); ++pos) {
        AudioProcessor* p = chain->at(int(pos));
        if (!p) continue;
        entry(0, int(pos), p->IsActive());
        if (!p->isSplitter()) continue;
        auto* group = dynamic_cast<ParallelAudioProcessorGroup*>(p);
        if (!group) continue;
        for (size_t k = 0; k < group->size(); ++k) {
            // Children that are no path keep their place in the numbering.
            auto* path = dynamic_cast<CFxs*>(group->at(int(k)));
            if (!path) continue;
            for (size_t row = 0; row < path->size(); ++row) {
                AudioProcessor* fx = path->at(int(row));
                if (fx) entry(int(k) + 1, int(row), fx->IsActive());
            }
        }
    }
    return out;
}

} // namespace ov::zema
