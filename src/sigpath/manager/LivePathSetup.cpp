/*
 * Builds the live signal path in dependency order and gives the preset helper access to it. The
 * host object exists before the path does, so it holds a reference to a pointer that is filled in
 * later, and its methods do nothing or return a default while that pointer is null.
 */
#include "sigpath/manager/LivePathSetup.h"

#include "app/Log.h"
#include "app/ZemaZa2Helper.h"
#include "engine/EngineLog.h"

#include <exception>

namespace ov::zema {

void LivePathPresetHost::SetStandaloneIRInfo(const std::string& uniqueId, const ov::StandaloneIRInfo& info) {
    if (!m_path) return;
    RuvoSigPathImpl::StandaloneIRInfo r;
    r.name = info.name;
    r.wavFileName = info.wavFileName;
    r.wavSampleRate = info.wavSampleRate;
    // A negative depth becomes 0; a plain cast would turn -1 into 4294967295.
    r.wavBitDepth = info.wavBitDepth < 0 ? 0u : uint32_t(info.wavBitDepth);
    m_path->setIRInfo(RuvoSigPathImpl::irKey(uniqueId, ""), r);
}

// On false, info is left as the caller passed it. The key is built just as in the setter, so
// records stored there are found here.
bool LivePathPresetHost::GetStandaloneIRInfo(const std::string& uniqueId, ov::StandaloneIRInfo& info) const {
    RuvoSigPathImpl::StandaloneIRInfo r;
    if (!m_path || !m_path->irInfo(RuvoSigPathImpl::irKey(uniqueId, ""), r)) return false;
    info.name = r.name;
    info.wavFileName = r.wavFileName;
    info.wavSampleRate = r.wavSampleRate;
    info.wavBitDepth = int(r.wavBitDepth);
    return true;
}

void LivePathPresetHost::SetAllSceneSlotStatus(const Json::Value& scenes) {
    if (m_path) m_path->SetAllSceneSlotStatus(scenes);
}

void LivePathPresetHost::ClearSceneRedundantData() {
    if (m_path) m_path->ClearSceneRedundantData();
}

Json::Value LivePathPresetHost::GetSceneSlot(int slot) const { return m_path ? m_path->sceneSlot(slot) : Json::Value(); }

int LivePathPresetHost::GetLatestEditedSceneSlot() const { return m_path ? m_path->GetLatestEditedSceneSlot() : -1; }

// Each call needs a matching UnlockShared, and the path must stay the same in between, or the read
// count no longer balances.
void LivePathPresetHost::LockShared() {
    if (m_path) m_path->lock().enterRead();
}

void LivePathPresetHost::UnlockShared() {
    if (m_path) m_path->lock().exitRead();
}

AudioProcessorManagerImpl::LivePath::LivePath() {
    // Comes before the model is built, because the engine reads its amp list from the documents
    // folder.
    ZemaZa2Helper().setupBundleToDoc(false);
    // The engine reads the amp list from the documents folder; a host that has not told it
    // where that is gets the product's own.
    if (ov::engine::docPath().empty()) ov::engine::setDocPathProvider([] { return ZemaZa2Helper().docPath(); });
    // The model fills its catalogue and makes the global EQ; the live path's global settings
    // set the EQ flat and switched off with scenario 3 current.
    m_flow = std::make_unique<RuvoSoundFlowModel>();
    m_path = std::make_unique<RuvoSigPathImpl>(*m_flow);
    // Set before the helper is created, so the host already serves the path if the helper calls it
    // while being built.
    m_pathRef = m_path.get();
    try {
        auto helper = std::make_unique<ov::ConcreteSigPathPresetHelper>(&m_host, m_flow.get(), m_flow->descriptorManager());
        m_path->setPresetConverter(std::make_unique<PresetConverterAdapter<ov::ConcreteSigPathPresetHelper>>(std::move(helper)));
    } catch (const std::exception& e) {
        // A failed helper is logged and not passed on: construction still finishes, and the path
        // stays without this converter.
        OVLOG(2, "SigPathPresetHelper::Create, an exception has been caught, what = %s", e.what());
    } catch (...) {
        OVLOG(2, "SigPathPresetHelper::Create, an unknow exception has been caught");
    }
}

// The path goes first, while the model and host it uses are still alive. Clearing the pointer then
// sends later host calls to their null branches.
AudioProcessorManagerImpl::LivePath::~LivePath() {
    m_path.reset();
    m_pathRef = nullptr;
}

} // namespace ov::zema
