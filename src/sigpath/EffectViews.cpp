// The page's view of one block and the on/off list of the whole chain.
#include "engine/CFxMidiDeco.h"
#include "engine/CFxs.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "sigpath/AmpAccess.h"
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
    ov::sigpath::forEachSectionPosition(m_ruvoSoundFlowModel, [&out](AudioProcessor* p, int section, int row) {
        Json::Value e(Json::objectValue);
        e["index"]["section"] = section;
        e["index"]["row"] = row;
        e["active"] = p->IsActive();
        out.append(e);
        return true;
    });
    return out;
}

} // namespace ov::zema
