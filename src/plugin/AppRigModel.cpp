/*
 * Forwards the processor's calls to one owned AppModel and walks from it to the project, signal
 * path, guitar modelling and level controls. Pointers met on the way are tested, so an absent part
 * turns a setter into a no-op and presetBpm into its fallback. Listeners are read at the moment of
 * use, so setListeners belongs before deserializeJson and attachLivePath.
 */
#include "plugin/AppRigModel.h"

#include "app/JsonSafe.h"
#include "model/AppModels.h"
#include "presets/PresetsWiring.h"

namespace ov::plugin {

AppRigModel::AppRigModel() : m_model(std::make_unique<AppModel>()) {}

AppRigModel::~AppRigModel() {
    // Clears both level controls' blocks while m_model still exists; members are destroyed only
    // after this body.
    attachLevelBlocks(nullptr, nullptr);
}

void AppRigModel::init() {
    // Installed first, so the factory is in place while the model tree initialises.
    ov::presets::installSigPathModelFactory();
    m_model->init();
}

OVModel* AppRigModel::sigPathModel() {
    ProjectModel* project = m_model->project();
    return project ? project->ruvoSigPath() : nullptr;
}

void AppRigModel::attachLivePath(ov::zema::IRuvoSigPath* path) {
    ov::presets::connectSigPathModel(sigPathModel(), path,
                                     {m_listeners.bpmRefresh, m_listeners.presetLoaded, m_listeners.autoParamUpdated});
}

// The live signal-path model keeps what a snap or preview replaced; until it is installed the
// project's signal path is what was last restored.
Json::Value AppRigModel::serializeForHostState() { return m_model->serializeToJson(); }

bool AppRigModel::deserializeJson(const Json::Value& appModel) {
    // A non-object, null included, is refused before the model changes or a listener runs.
    if (!appModel.isObject()) return false;
    m_model->deserializeJson(appModel);
    // Restoring the project's signal path is a preset load for the host's parameters.
    if (m_listeners.presetLoaded) m_listeners.presetLoaded();
    return true;
}

double AppRigModel::presetBpm() {
    if (ProjectModel* project = m_model->project())
        if (OVModel* path = project->ruvoSigPath()) {
            // A numeric "bpm" of 98 returns 98.0; the text "98" is not numeric and falls through
            // to 120.0.
            const Json::Value bpm = ov::json::member(path->serializeToJson(), "bpm");
            if (bpm.isNumeric()) return bpm.asDouble();
        }
    return 120.0;
}

void AppRigModel::setParametersReady() {
    if (ProjectModel* project = m_model->project())
        if (GuitarModelingModel* gm = project->guitarModeling()) gm->parameterReady = true;
}

void AppRigModel::attachGuitarModelingState(IGuitarModelingState* state) {
    if (ProjectModel* project = m_model->project())
        if (GuitarModelingModel* gm = project->guitarModeling()) gm->store = state;
}

void AppRigModel::attachLevelBlocks(ov::zema::IBlock* input, ov::zema::IBlock* output) {
    if (BottomBarModel* bar = m_model->bottomBar()) {
        if (LevelControlModel* in = bar->inputLevel()) in->setCore(input);
        if (LevelControlModel* out = bar->outputLevel()) out->setCore(output);
    }
}

void AppRigModel::readAppModelFile(const std::string& text) { m_model->readAppModelFile(text); }

} // namespace ov::plugin
