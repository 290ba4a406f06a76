/*
 * Keeps the model tree and the listener callbacks together behind the IRigModel interface, so
 * callers holding that interface need no knowledge of AppModel.
 */
#pragma once
// The processor's rig model over the application's model tree (AppModel).
#include "plugin/ProcessorCollaborators.h"

#include <memory>

class AppModel;

namespace ov::plugin {

class AppRigModel : public IRigModel {
public:
    AppRigModel();
    // Defined in the .cpp, where AppModel is complete, because unique_ptr cannot delete a type
    // that is only forward-declared.
    ~AppRigModel() override;

    void init() override;
    Json::Value serializeForHostState() override;
    bool deserializeJson(const Json::Value& appModel) override;
    double presetBpm() override;
    void setParametersReady() override;
    void setListeners(Listeners l) override { m_listeners = std::move(l); }
    void attachLevelBlocks(ov::zema::IBlock* input, ov::zema::IBlock* output) override;
    void attachGuitarModelingState(IGuitarModelingState* state) override;
    void readAppModelFile(const std::string& text) override;
    OVModel* sigPathModel() override;
    void attachLivePath(ov::zema::IRuvoSigPath* path) override;

    // The reference stays valid only as long as this object lives.
    AppModel& appModel() { return *m_model; }

private:
    std::unique_ptr<AppModel> m_model;
    Listeners m_listeners;
};

} // namespace ov::plugin
