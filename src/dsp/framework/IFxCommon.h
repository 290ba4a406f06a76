/*
 * Defines the interface through which a holder drives an effect, with the plain structs that carry
 * its audio buffers and describe its parameters and channel mode.
 */
#pragma once
#include <string>
#include <vector>

struct FxCapability {
    int mode = 1; // 1: one instance per channel; 2: one instance takes all channels
};

struct ParameterTypeAndValueList {
    int type = 0;              // 0 continuous {min, max}; 1 switch, values lists the allowed values
    std::vector<float> values;
};

// The interface of every DSP effect.
class IFxCommon {
public:
    // One call's audio: each pointer array holds one pointer per buffer of iSamples floats. A
    // routing effect may use more buffers than iChannels.
    struct ProcessParam {
        int iChannels = 0;
        int iSamples = 0;
        float** ppIn = nullptr;
        float** ppOut = nullptr;
        float** ppAux = nullptr;
    };

    // Virtual because holders delete effects through this interface.
    virtual ~IFxCommon() = default;
    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) = 0;
    virtual std::wstring getParameterText(int index) = 0;
    virtual std::wstring getParameterText(int index, float value) = 0;
    virtual int getNumParameters() = 0;
    virtual void reset() = 0;
    virtual std::wstring getParameterName(int index) = 0;
    virtual void fxOnSampleRateChanged() = 0;
    // Stores the rate only; fxOnSampleRateChanged() must follow for the effect to act on it.
    virtual void setSampleRate(float rate) = 0;
    virtual ParameterTypeAndValueList getParameterTypeAndValueList(int index) = 0;
    virtual void process(const ProcessParam& p) = 0;
    virtual void powerOn(bool on) = 0;
    virtual float bpm() = 0;
    virtual void setBpm(float bpm) = 0;
    virtual void onBpmChanged() = 0;
    virtual void capability(FxCapability& cap) = 0;
    virtual bool getRealtimeData(int id, void* dst, int size) = 0;
    // The size in bytes that a holder uses to place each instance's data in a shared buffer.
    virtual int realtimeDataSize(int id) = 0;
    virtual bool getBinaryData(int id, void* dst, int size) = 0;
    virtual int getBinaryDataSize(int id) = 0;
    virtual bool setBinaryData(int id, void* src, int size) = 0;
};
