/*
 * Declares the node that puts one IFxCommon effect into the audio graph. A block comes in through
 * Process, while the remaining virtual calls reach the effect's power, channels, tempo, parameters
 * and binary data. They are virtual so that a wrapper can stand in for a CFx and forward them to
 * another one. Interested parties hear of power and parameter changes through IFxObserver, and
 * three small subclasses adapt the node to particular roles.
 */
#pragma once
#include "dsp/framework/IFxCommon.h"
#include "engine/AudioProcessor.h"

#include <memory>
#include <string>

class CFx;
class IFxDescriptor;

namespace DSPLib { class MultiChannelFx; }

// Both callbacks have empty bodies, so an observer overrides just the one it needs.
class IFxObserver : public IObserver {
public:
    virtual void FxActiveChanged(CFx*) {}
    virtual void FxParameterChanged(CFx*, int) {}
};

// The graph's leaf around one DSP effect: parameters and power under the effect mutex.
class CFx : public ov::audioprocessor::AudioProcessor, public Observable<IFxObserver> {
public:
    // Takes ownership of fx (may be null). The descriptor is not owned and outlives the effect.
    CFx(const IFxDescriptor* descriptor, IFxCommon* fx);
    // Delegates to the pointer form, so a null descriptor is possible only through that one.
    CFx(const IFxDescriptor& descriptor, IFxCommon* fx) : CFx(&descriptor, fx) {}
    ~CFx() override;

    bool Process(ov::audioprocessor::ProcessParam* p) override;
    std::string name() const override;
    void Deactivate() override;
    // Goes through the virtual Activate(bool), so a subclass that overrides that overload is
    // reached by both forms.
    void Activate() override { Activate(false); }
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override;

    virtual const IFxDescriptor* descriptor() const { return m_descriptor; }
    virtual void Reset();
    virtual void Activate(bool);
    virtual void setSampleRate(double rate);
    virtual bool IsPedalPreset() const { return false; }
    virtual int channels();
    virtual void setChannels(int n);
    virtual void setBpm(float bpm);
    virtual std::wstring getName() const;
    virtual int getNumParameters();
    virtual std::wstring getParameterName(int index);
    virtual float getParameter(int index);
    // Falls back to the virtual getParameter, so overriding that one changes this result too;
    // setParamByAutomation relies on setParameter in the same way.
    virtual float getParamByAutomation(int index) { return getParameter(index); }
    virtual std::wstring getParameterText(int index);
    virtual int realtimeDataSize(int id);
    virtual int getRealtimeData(int id, void* buffer, int size);
    virtual int getBinaryData(int id, void* buffer, int size) const;
    virtual int getBinaryData(int id, void* buffer, int size, int channel) const;
    virtual int getBinaryDataSize(int id);
    virtual int getBinaryDataSize(int id, int channel);
    virtual void setParameter(int index, float value);
    virtual void setParamByMIDI(int index, int midiValue);
    virtual void setParamByAutomation(int index, float value) { setParameter(index, value); }
    virtual int setBinaryData(int id, void* data, int size);
    virtual int setBinaryData(int id, void* data, int size, int channel);
    virtual void process(const IFxCommon::ProcessParam& p);
    // Virtual so that a wrapper can register observers on the effect it holds. The qualified call
    // matters: an unqualified one would recurse.
    virtual void RemoveObserver(IFxObserver* o) { Observable<IFxObserver>::RemoveObserver(o); }
    virtual void AddObserver(IFxObserver* o) { Observable<IFxObserver>::AddObserver(o); }
    virtual std::shared_ptr<CFx> Clone() const;
    virtual void setModulePresetName(std::string n) { modulePresetName = std::move(n); }
    const std::string& getModulePresetName() const { return modulePresetName; }

    // Lends the pointer without giving up ownership. It is null when the object was built without
    // an effect, so check before use.
    IFxCommon* dspFx() const { return fx; }

protected:
    // Builds the DSP block from the graph's block for `ch` channels and runs it.
    void runDsp(ov::audioprocessor::ProcessParam* p, int ch);
    DSPLib::MultiChannelFx* multi() const;
    void notifyActive();
    void logBadIndex(int index);

    std::string modulePresetName;
    // A subclass that is also a processor group inherits a second member called lock, and there
    // the name has to be qualified, as in CFx::lock.
    CppLock lock;
    const IFxDescriptor* m_descriptor = nullptr;
    double sampleRate = 0.0;
    IFxCommon* fx = nullptr;
};

// The output equaliser; its channel count never changes.
class GlobalEQ : public CFx {
public:
    using CFx::CFx;
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override;
};

class FxAmpHead : public CFx {
public:
    using CFx::CFx;
    bool ampLink = true;
};

// A cabinet always runs in stereo and folds back to mono unless stereoOut is set.
class FxAmpCab : public CFx {
public:
    using CFx::CFx;
    bool Process(ov::audioprocessor::ProcessParam* p) override;
    void setChannels(int n) override;
    bool stereoOut = false;
};
