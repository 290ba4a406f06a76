/*
 * Pairs the assignment tables of ICFxMidi with a CFx that holds no effect of its own and forwards
 * to a shared one. Callers use the decorator like any CFx, and most calls pass straight to the
 * wrapped object, including observer registration. Controller and slot input arrives through the
 * process methods, which look up the tables and then act on the wrapped effect or on a given
 * target. The wrapped pointer is set at construction and is not null afterwards.
 */
#pragma once
#include "engine/CFx.h"

#include <map>
#include <string>
#include <vector>

// Per-effect assignments of MIDI controllers and host automation slots.
class ICFxMidi {
public:
    // Stands for the power switch in both tables. The decorator's process methods test for it
    // before they treat an index as a parameter.
    static constexpr int POWER_PARAM_INDEX = 997;
    static constexpr int kAutomationSlots = 40;

    // A slot holding -1 is free.
    ICFxMidi() : automationSlots(kAutomationSlots, -1) {}
    virtual ~ICFxMidi() = default;
    virtual void process_midi(int controller, int value) = 0;
    // The default ignores the target; an implementation that can act on another effect overrides
    // this.
    virtual void processMidiEx(int controller, int value, CFx*) { process_midi(controller, value); }
    // The parameter is the key, so it has at most one controller and a new one replaces the old,
    // while one controller may serve several parameters.
    virtual void setMidiForParam(int controller, int param) { midiMap[param] = controller; }
    virtual void clearMidiForParam(int param) { midiMap.erase(param); }
    virtual void clearMidi(int controller);
    virtual int midiForParamter(int param);
    virtual int parameterIndexByMidi(int controller);
    virtual std::vector<int> parameterIndexesOfMidi(int controller);
    virtual void setAutomationForParam(int slot, int param);
    virtual void clearAutomationForParam(int param);
    virtual void clearAutomation(int slot);
    virtual int getParamIndexByAutomation(int slot);
    virtual int getFirstAutomationByIndex(int param);
    virtual bool process_automation(int slot, float value) = 0;
    virtual int getConfigurableParamsCount() = 0;

    // Maps parameter to controller, the opposite direction to automationSlots, which goes from
    // slot to parameter.
    std::map<int, int> midiMap;
    std::vector<int> automationSlots;
};

// Wraps a shared effect object in a chain slot and adds MIDI and automation to it.
class CFxMidiDeco : public CFx, public ICFxMidi {
public:
    CFxMidiDeco(std::shared_ptr<CFx> fx, std::string pedalDspId);

    bool Process(ov::audioprocessor::ProcessParam* p) override { return m_fx->Process(p); }
    std::string name() const override { return m_fx->name(); }
    void Deactivate() override { m_fx->Deactivate(); }
    bool IsActive() const override { return m_fx->IsActive(); }
    void Activate() override { m_fx->Activate(false); }
    // The argument is not passed on: the wrapped effect gets false from both Activate forms.
    void Activate(bool) override { m_fx->Activate(false); }
    const IFxDescriptor* descriptor() const override { return m_fx->descriptor(); }
    void Reset() override { m_fx->Reset(); }
    void setSampleRate(double r) override { m_fx->setSampleRate(r); }
    int channels() override { return m_fx->channels(); }
    // Counts of zero or less are dropped before they reach the effect.
    void setChannels(int n) override { if (n > 0) m_fx->setChannels(n); }
    // A tempo given here is not forwarded; the wrapped effect gets its tempo with the SystemParam
    // passed on by onSystemParamChanged.
    void setBpm(float) override {}
    std::wstring getName() const override { return m_fx->getName(); }
    int getNumParameters() override { return m_fx->getNumParameters(); }
    std::wstring getParameterName(int i) override { return m_fx->getParameterName(i); }
    float getParameter(int i) override { return m_fx->getParameter(i); }
    std::wstring getParameterText(int i) override { return m_fx->getParameterText(i); }
    int realtimeDataSize(int id) override { return m_fx->realtimeDataSize(id); }
    int getRealtimeData(int id, void* b, int s) override { return m_fx->getRealtimeData(id, b, s); }
    // Leaves the buffer untouched and reports 0; the overload with a channel is the one that is
    // forwarded.
    int getBinaryData(int, void*, int) const override { return 0; }
    int getBinaryData(int id, void* b, int s, int ch) const override { return m_fx->getBinaryData(id, b, s, ch); }
    int getBinaryDataSize(int) override { return 0; }
    int getBinaryDataSize(int, int) override { return 0; }
    int setBinaryData(int, void*, int) override { return 0; }
    int setBinaryData(int id, void* d, int s, int ch) override { return m_fx->setBinaryData(id, d, s, ch); }
    void setParameter(int i, float v) override { m_fx->setParameter(i, v); }
    float getParamByAutomation(int i) override { return getParameter(i); }
    // Scales 0..127 to 0..1, so 64 becomes about 0.504, and then takes the setParameter route.
    // process_midi does not come through here; it hands the raw value to the wrapped effect.
    void setParamByMIDI(int i, int v) override { setParameter(i, float(double(v) / 127.0)); }
    void setParamByAutomation(int i, float v) override { setParameter(i, v); }
    void process(const IFxCommon::ProcessParam& p) override { m_fx->process(p); }
    // Observers are kept by the wrapped effect, so decorators around the same effect share them,
    // and removal has to go the same way.
    void AddObserver(IFxObserver* o) override { m_fx->AddObserver(o); }
    void RemoveObserver(IFxObserver* o) override { m_fx->RemoveObserver(o); }
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override;
    void setModulePresetName(std::string n) override;
    bool operator==(const ov::audioprocessor::AudioProcessor& other) const override;
    // Compares addresses, as the other overload does.
    bool operator==(const std::shared_ptr<const CFx>& other) const { return other.get() == m_fx.get(); }
    std::shared_ptr<CFx> Clone() const override;

    void process_midi(int controller, int value) override;
    void processMidiEx(int controller, int value, CFx* target) override;
    bool process_automation(int slot, float value) override;
    int getConfigurableParamsCount() override { return m_fx->getNumParameters(); }
    // Gives 1 for the power index and -1 for any other; types recorded from a preset are in
    // paramTypes and are not consulted.
    int typeOfParameter(int index) const { return index == POWER_PARAM_INDEX ? 1 : -1; }

    // Refers to the member itself, so copy the pointer if the effect has to outlive this
    // decorator.
    const std::shared_ptr<CFx>& wrapped() const { return m_fx; }
    // Set by the constructor from the amp list and copied by Clone.
    bool isFxAmp = false;
    std::string uuid;
    // Parameter types recorded from a preset (parameter index to type).
    std::map<int, int> paramTypes;
    std::string pedalDspId;

private:
    static void toggle(CFx* fx);
    // Shared ownership: the effect lives on while another holder keeps it, even after this
    // decorator is gone.
    std::shared_ptr<CFx> m_fx;
};

// A stored parameter value (a preset's, a scene's) held to the range its effect declares for that
// parameter: 0..1 for a knob, but a plain number (a response's rate in Hz, a time in ms) has a
// range of its own, and 0..1 would change it on every load. False for a value not finite.
bool valueInParamRange(CFx& fx, int index, float in, float& out);
