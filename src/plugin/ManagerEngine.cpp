#include "plugin/ManagerEngine.h"

#include "app/Log.h"
#include "plugin/StandIns.h"
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <exception>

namespace ov::plugin {

ManagerEngine::ManagerEngine(std::unique_ptr<ov::zema::AudioProcessorManagerImpl> manager)
    : m_manager(std::move(manager)) {}

// Defined here because the header only forward-declares the manager, and unique_ptr needs the
// complete type to delete it.
ManagerEngine::~ManagerEngine() = default;

bool ManagerEngine::Process(ov::audioprocessor::ProcessParam* p) { return m_manager->Process(p); }
bool ManagerEngine::getMuteState() { return m_manager->getMuteState(); }
bool ManagerEngine::setBpmFromDaw(double bpm) { return m_manager->setBpmFromDaw(bpm); }
void ManagerEngine::setGlobalSystemParam(const ov::audioprocessor::SystemParam& p) { m_manager->setGlobalSystemParam(p); }
bool ManagerEngine::setBpm(double bpm) { return m_manager->setBpm(bpm); }
double ManagerEngine::getBpm() { return m_manager->getBpm(); }
double ManagerEngine::getDawBpm() { return m_manager->getDawBpm(); }
float ManagerEngine::tunerGetA4Freq() { return m_manager->tunerGetA4Freq(); }
void ManagerEngine::tunerSetA4Freq(float hz) { m_manager->tunerSetA4Freq(hz); }
void ManagerEngine::tunerOn() { m_manager->tunerOn(); }
void ManagerEngine::tunerOff() { m_manager->tunerOff(); }
bool ManagerEngine::isTunerOn() { return m_manager->isTunerOn(); }
void ManagerEngine::tunerToggleMuteOutput() { m_manager->tunerToggleMuteOutput(); }
bool ManagerEngine::tunerGetMuteStatus() { return m_manager->tunerGetMuteStatus(); }
float ManagerEngine::tunerGetCent() { return m_manager->tunerGetCent(); }
std::string ManagerEngine::tunerGetKey() { return m_manager->tunerGetKey(); }
int ManagerEngine::getChannelNum() { return m_manager->getChannelNum(); }
void ManagerEngine::muteOutput(bool mute) { m_manager->muteOutput(mute); }
int ManagerEngine::getEnableMonoStereoStatus() { return m_manager->getEnableMonoStereoStatus(); }
void ManagerEngine::setEnableMonoStereoStatus(int status) { m_manager->setEnableMonoStereoStatus(status); }

// Reads from the same place processAutomation writes to: the live path if there is one, otherwise
// m_slots. Slots outside the array read as 0.
float ManagerEngine::firstAutomationValue(int slot) {
    if (slot < 0 || slot >= int(m_slots.size())) return 0.f;
    if (ov::zema::IRuvoSigPath* path = m_manager->ruvoSigPath()) return path->GetFirstAutomationValue(slot);
    return m_slots[size_t(slot)].load();
}

void ManagerEngine::processAutomation(int slot, float value) {
    if (slot < 0 || slot >= int(m_slots.size())) return;
    if (ov::zema::IRuvoSigPath* path = m_manager->ruvoSigPath()) {
        bool powerChanged = false;
        // No reporter is passed, so nothing is shown in the editor from here; a caller that wants
        // that calls the path itself. The powerChanged result is not used.
        path->ProcessAutomationIfNeed(slot, value, nullptr, powerChanged);
        return;
    }
    m_slots[size_t(slot)].store(value);
}

void ManagerEngine::processMidi(int controller, int value) {
    if (ov::zema::IRuvoSigPath* path = m_manager->ruvoSigPath()) path->ProcessMidi(controller, value, nullptr);
}
ov::zema::IBlock* ManagerEngine::inputBlock() { return m_manager->input(); }
ov::zema::IBlock* ManagerEngine::outputBlock() { return m_manager->output(); }
ov::zema::IRuvoSigPath* ManagerEngine::ruvoSigPath() { return m_manager->ruvoSigPath(); }

std::unique_ptr<IProcessorEngine> makeEngine(float sampleRate, const std::string& standInEffectId) {
    try {
        return std::make_unique<ManagerEngine>(std::make_unique<ov::zema::AudioProcessorManagerImpl>(sampleRate));
    } catch (const std::exception& e) {
        OVLOG(2, "audio engine not built (%s); running the stand-in engine", e.what());
    }
    return std::make_unique<StandInEngine>(sampleRate, standInEffectId);
}

} // namespace ov::plugin
