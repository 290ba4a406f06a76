#pragma once
// Designed pedals as effects of the live signal path: the pedal model builds the blocks of an
// internal chain, and the panel knobs are the effect's parameters.
#include "engine/CFx.h"
#include "engine/ZemaBlock.h"

#include <json/json.h>

#include <string>
#include <vector>

class DistortionModel;

class ZEMADistortion : public CFx {
public:
    static const std::wstring PRODUCT_ID;

    explicit ZEMADistortion(const IFxDescriptor* descriptor);
    ~ZEMADistortion() override;

    using CFx::Activate;
    bool Process(ov::audioprocessor::ProcessParam* p) override;
    // Resets every block while no audio pass can be inside the chain.
    void Deactivate() override;
    void Activate(bool b) override { CFx::Activate(b); }
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override;
    void setSampleRate(double rate) override;
    bool IsPedalPreset() const override { return true; }
    int channels() override;
    void setChannels(int n) override;
    int getNumParameters() override;
    float getParameter(int index) override;
    float getParamByAutomation(int index) override { return getParameter(index); }
    std::wstring getParameterText(int index) override;
    // Knob values are clamped to 0..1; NaN is refused.
    void setParameter(int index, float value) override;
    void setParamByMIDI(int index, int midiValue) override;
    void setParamByAutomation(int index, float value) override { setParameter(index, value); }

    // The pedal's meta JSON, read once (null while it cannot be read).
    virtual Json::Value getMetaData() const;
    // Passes on only what changed against the chain's stored parameters.
    virtual void setSystemParam(const ov::audioprocessor::SystemParam& p);
    virtual int getEffectType() const { return 0; }

    // A new pedal effect of type 0, 1 or 2 with its pedal loaded from the descriptor's name;
    // null (logged) for another type. Throws DistortionModelExceptionType when the pedal cannot
    // be loaded.
    static CFx* createZemaPedal(const IFxDescriptor* descriptor, int type);
    static std::vector<std::wstring> availableDescriptorNames();
    // Lets the catalogue's pedal descriptors create pedal effects; a pedal that cannot be
    // loaded gives no effect and a log line.
    static void installFactory();

    DistortionModel* pedalModel = nullptr; // owned
    ov::zema::SigPathImpl blockChain;
    mutable Json::Value metaDataCache;
    std::string backgroundImgUrl;

protected:
    // Replaces the model by m (owned), initialised and playing into blockChain.
    void adoptModel(DistortionModel* m);
    Json::Value readMeta(bool fallback) const;
    static float quarterOf(float stored);
    static float typeFromAutomation(float v);
};

class ZEMADelay : public ZEMADistortion {
public:
    static const std::wstring PRODUCT_ID;
    using ZEMADistortion::ZEMADistortion;
    ~ZEMADelay() override;
    bool IsPedalPreset() const override { return true; }
    float getParamByAutomation(int index) override;
    void setParamByMIDI(int index, int midiValue) override;
    void setParamByAutomation(int index, float value) override;
    Json::Value getMetaData() const override;
    int getEffectType() const override { return 1; }
};

class ZEMAModulation : public ZEMADistortion {
public:
    static const std::wstring PRODUCT_ID;
    using ZEMADistortion::ZEMADistortion;
    ~ZEMAModulation() override;
    bool IsPedalPreset() const override { return true; }
    float getParamByAutomation(int index) override;
    void setParamByMIDI(int index, int midiValue) override;
    void setParamByAutomation(int index, float value) override;
    Json::Value getMetaData() const override;
    int getEffectType() const override { return 2; }
};
