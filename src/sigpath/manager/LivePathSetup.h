#pragma once
#include "sigpath/manager/AudioProcessorManager.h"

#include "engine/RuvoSoundFlowModel.h"
#include "engine/SigPathPresetHelper.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <memory>

namespace ov::zema {

// Serves the preset helper from the live signal path: its loader records, its scene store and
// the read side of its lock.
class LivePathPresetHost : public ov::SigPathPresetHost {
public:
    explicit LivePathPresetHost(RuvoSigPathImpl*& path) : m_path(path) {}
    void SetStandaloneIRInfo(const std::string& uniqueId, const ov::StandaloneIRInfo& info) override;
    bool GetStandaloneIRInfo(const std::string& uniqueId, ov::StandaloneIRInfo& info) const override;
    void SetAllSceneSlotStatus(const Json::Value& scenes) override;
    void ClearSceneRedundantData() override;
    Json::Value GetSceneSlot(int slot) const override;
    int GetLatestEditedSceneSlot() const override;
    void LockShared() override;
    void UnlockShared() override;

private:
    RuvoSigPathImpl*& m_path;
};

// The live signal path as the manager builds and runs it: the first-run copy of factory
// content, the sound-flow model with its catalogue and global EQ, the live path with its global
// settings, and the preset loader.
struct AudioProcessorManagerImpl::LivePath {
    LivePath();
    ~LivePath();
    audioprocessor::AudioProcessor* processor() { return m_path.get(); }
    IRuvoSigPath* sigPath() { return m_path.get(); }
    RuvoSoundFlowModel* flow() { return m_flow.get(); }
    RuvoSigPathImpl* path() { return m_path.get(); }

    std::unique_ptr<RuvoSoundFlowModel> m_flow;
    RuvoSigPathImpl* m_pathRef = nullptr; // what the host serves; set once the path exists
    LivePathPresetHost m_host{m_pathRef};
    std::unique_ptr<RuvoSigPathImpl> m_path;
};

} // namespace ov::zema
