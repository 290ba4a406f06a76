/*
 * Connects the MIDI map to the engine, the editor and the map file. Behaviours reach the engine
 * through a host object that asks for the manager at each call and does nothing when there is
 * none. A remembered file time tells this object's own saves from changes made outside.
 */
#include "midi/RigMidiProcessor.h"

#include "midi/Behaviors.h"
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <cstring>

namespace ov::midi {

ov::zema::IRuvoSigPath* ManagerMidiHost::sigPath() {
    auto* m = m_manager ? m_manager() : nullptr;
    return m ? m->ruvoSigPath() : nullptr;
}

bool ManagerMidiHost::isTunerOn() {
    auto* m = m_manager ? m_manager() : nullptr;
    return m && m->isTunerOn();
}

void ManagerMidiHost::tunerOn() {
    if (auto* m = m_manager ? m_manager() : nullptr) m->tunerOn();
}

void ManagerMidiHost::tunerOff() {
    if (auto* m = m_manager ? m_manager() : nullptr) m->tunerOff();
}

void ManagerMidiHost::setSplitterParams(int knob, float value) {
    int automation = -1;
    if (auto* sp = sigPath()) sp->SetSplitterParams(knob, value, automation);
}

RigMidiProcessor::RigMidiProcessor(std::unique_ptr<IMidiHost> host) : m_host(std::move(host)) {}

void RigMidiProcessor::setFxMidiCallback(std::function<void(int, int)> cb) { m_midi.setMidiNotifyHandler(std::move(cb)); }

void RigMidiProcessor::registerBehaviour(const ov::plugin::BehaviourId& id, ov::plugin::IEditorLink* editor) {
    auto* pageEvents = dynamic_cast<IMidiEditor*>(editor);
    for (const auto& [kind, create] : behaviorKinds())
        if (std::strcmp(kind, id.id) == 0) {
            // The creator keeps this raw pointer; it stays valid because m_host is declared before
            // m_midi and so destroyed after it.
            IMidiHost* host = m_host.get();
            m_midi.RegisterCreateFunction(kind, [create, host, pageEvents](void* p) { return create(host, pageEvents, p); });
            return;
        }
}

void RigMidiProcessor::loadSetting(const std::string& path) {
    m_midi.LoadSetting(path);
    m_midi.setSettingFileTimeStamp(m_midi.getCurrentMIDISettingFileTimeStamp());
}

bool RigMidiProcessor::reloadIfChangedOnDisk() {
    const int64_t onDisk = m_midi.getCurrentMIDISettingFileTimeStamp();
    // Any difference counts, so a file replaced by an older one is reloaded too.
    if (onDisk == m_midi.settingFileTimeStamp()) return false;
    // Changes made here and not yet written win over the file: they are saved at focus loss.
    if (m_midi.isChanged()) return false;
    m_midi.LoadSetting(m_midi.settingPath());
    // The time taken before loading is stored, so a write that lands during the load still shows
    // as a difference at the next check.
    m_midi.setSettingFileTimeStamp(onDisk);
    return true;
}

void RigMidiProcessor::saveIfChanged() {
    // After a write the file's new time is remembered, or the next check would reload our own
    // save.
    if (m_midi.SaveSettingIfChanged()) m_midi.setSettingFileTimeStamp(m_midi.getCurrentMIDISettingFileTimeStamp());
}

void RigMidiProcessor::processMidi(const juce::MidiBuffer& midi) { m_midi.ProcessMidi(midi); }

} // namespace ov::midi
