#pragma once
#include "dsp/framework/IFxCommon.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/SampleGuard.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

class FxCommon;

namespace DSPLib {

// What the holders' guard found since the last report: how many times an effect's output turned
// non-finite (each time the effect was reset and muted), and the id of the last one.
struct GuardReport {
    uint32_t trips = 0;
    std::string lastId;
};
// Audio-safe: true when a trip awaits its report (an audio callback may wake a worker with it).
bool guardReportPending();
// For a non-audio thread: takes and clears what is pending.
GuardReport takeGuardReport();

// Runs one effect, named by its id, as one object over one or two channels.
// Mode-1 effects get one instance per channel; mode-2 effects one instance for all.
class MultiChannelFx : public IFxCommon {
public:
    explicit MultiChannelFx(const std::string& fxId); // throws std::invalid_argument("invalid fxid")
    ~MultiChannelFx() override;
    MultiChannelFx(const MultiChannelFx&) = delete;
    MultiChannelFx& operator=(const MultiChannelFx&) = delete;

    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    int getNumParameters() override;
    void reset() override;
    std::wstring getParameterName(int index) override;
    void fxOnSampleRateChanged() override;
    void setSampleRate(float rate) override;
    ParameterTypeAndValueList getParameterTypeAndValueList(int index) override;
    void process(const ProcessParam& p) override;
    void powerOn(bool on) override;
    float bpm() override;
    void setBpm(float bpm) override;
    void onBpmChanged() override {}
    void capability(FxCapability& cap) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override;
    bool getBinaryData(int id, void* dst, int size) override;
    int getBinaryDataSize(int id) override;
    bool setBinaryData(int id, void* src, int size) override;

    // Channel-indexed forms: the instance of that channel.
    virtual void setParameter(int index, float value, int channel);
    virtual float getParameter(int index, int channel);
    virtual std::wstring getParameterText(int index, int channel);
    virtual std::wstring getParameterText(int index, float value, int channel);
    virtual bool getRealtimeData(int id, void* dst, int size, int channel);
    virtual int realtimeDataSize(int id, int channel);
    virtual bool getBinaryData(int id, void* dst, int size, int channel);
    virtual int getBinaryDataSize(int id, int channel);
    virtual bool setBinaryData(int id, void* src, int size, int channel);

    // 1 or 2; larger counts are limited to the two instance slots.
    void setChannels(int channels);
    int channels() const { return m_iChannels; }
    int mode() const { return m_iMode; }
    int numInstances() const { return m_iNumBaseFxs; }
    const std::string& fxId() const { return m_strFxId; }
    // The rate the holder was prepared with (at construction: the calling thread's default).
    // Every call on the instances runs with it as their LibCommon::sampleRate.
    float sampleRate() const { return m_fRate; }
    IFxCommon* instance(int slot) const { return (slot >= 0 && slot < m_iNumBaseFxs) ? m_pBaseFxs[slot] : nullptr; }

    // How often the guard has found non-finite output since the last call (and reset the
    // effect); read and cleared by a non-audio thread, which logs it.
    uint32_t takeGuardTrips() { return m_guardTrips.exchange(0, std::memory_order_relaxed); }
    // The input bound (kSampleLimit unless set): measurements that feed a ramp of sample
    // indices lift it; non-finite input is silenced whatever the bound.
    void setSampleLimit(float limit) { m_fSampleLimit = limit; }
    // Off: a two-channel mode-1 holder runs its instances one after the other even where they
    // offer a joint pass (for tests and measurements; on by default).
    void setTwinRuns(bool on) { m_twin.runs = on; }

private:
    IFxCommon* at(int channel) const;
    void bindInstance(int slot);
    // One instance over one call, ended at a pending power switch so that it falls on the
    // same sample for every block size.
    void runInstance(int slot, const ProcessParam& p);
    // runInstance's call that a switch falls inside (rare; out of line).
    void runSplit(int slot, const ProcessParam& p);
    // Both instances of a two-channel mode-1 holder in one call, when they allow it (see
    // FxCommon::processTwin); false: nothing ran.
    bool runTwins(const ProcessParam& p);
    // process() for any call (out of line, so that the wide path's test costs no saves).
    void processAny(const ProcessParam& p);
#if OV_GUARD_WIDE
    // process() for a clean-shaped stereo call (two input and two output buffers, whole rows of
    // eight, a machine with the wide guard): the same steps with the guard's checks inline.
    void processWide(const ProcessParam& p);
    bool twinsWide(const ProcessParam& p);
    void instancesWide(const ProcessParam& p);
#endif
    void guardOutput(const ProcessParam& p);
    int inputCount(int slot, int channels) const;
    int outputCount(int slot, int channels) const;

    static constexpr int kMaxBuffers = 4;

    int m_iMode = 1;
    std::string m_strFxId;
    int m_iChannels = 1;
    int m_iNumBaseFxs = 1;
    IFxCommon* m_pBaseFxs[2] = {nullptr, nullptr};
    // The joint pass's three conditions in one word, so that a call tests them with one compare.
    struct TwinFlags {
        bool twins = false;   // two instances of one class with fade bases (mode 1 only)
        bool runs = true;
        bool refused = false; // the instances declined a joint pass; asked again after a knob move
        bool spare = false;
    };
    static_assert(sizeof(TwinFlags) == sizeof(uint32_t));
    TwinFlags m_twin;
    // Two twins, joint passes on and not refused.
    bool twinsAsked() const {
        uint32_t w;
        std::memcpy(&w, &m_twin, sizeof w);
        return w == std::bit_cast<uint32_t>(TwinFlags{true, true, false, false});
    }
    float m_fRate = LibCommon::sampleRate;
    FxCommon* m_pBases[2] = {nullptr, nullptr}; // the instances' fade bases, when they have one
    const char* m_pTableId = nullptr;            // the id's own row text, alive for the process
    float m_fSampleLimit = kSampleLimit;
    int m_iGuardFade = -1;                       // position in the fade-in after a guard trip
    std::atomic<uint32_t> m_guardTrips{0};
    // Decided with the channel count: a stereo call of the right shape takes processWide.
    bool m_bWide = false;
    bool m_bPowerOn = false;
};

// Passes every call to one wrapped effect; subclasses change a few operations.
class DecoratorFx : public IFxCommon {
public:
    ~DecoratorFx() override;

    void setParameter(int index, float value) override { m_pFx->setParameter(index, value); }
    float getParameter(int index) override { return m_pFx->getParameter(index); }
    std::wstring getParameterText(int index) override { return m_pFx->getParameterText(index); }
    std::wstring getParameterText(int index, float value) override { return m_pFx->getParameterText(index, value); }
    int getNumParameters() override { return m_pFx->getNumParameters(); }
    void reset() override { m_pFx->reset(); }
    std::wstring getParameterName(int index) override { return m_pFx->getParameterName(index); }
    void fxOnSampleRateChanged() override { m_pFx->fxOnSampleRateChanged(); }
    void setSampleRate(float rate) override { m_pFx->setSampleRate(rate); }
    ParameterTypeAndValueList getParameterTypeAndValueList(int) override { return ParameterTypeAndValueList{0, {0.f, 1.f}}; }
    void process(const ProcessParam& p) override { m_pFx->process(p); }
    void powerOn(bool on) override { m_pFx->powerOn(on); }
    float bpm() override { return m_pFx->bpm(); }
    void setBpm(float b) override { m_pFx->setBpm(b); }
    void onBpmChanged() override {}
    void capability(FxCapability& cap) override { m_pFx->capability(cap); }
    bool getRealtimeData(int id, void* dst, int size) override { return m_pFx->getRealtimeData(id, dst, size); }
    int realtimeDataSize(int id) override { return m_pFx->realtimeDataSize(id); }
    bool getBinaryData(int id, void* dst, int size) override { return m_pFx->getBinaryData(id, dst, size); }
    int getBinaryDataSize(int id) override { return m_pFx->getBinaryDataSize(id); }
    bool setBinaryData(int id, void* src, int size) override { return m_pFx->setBinaryData(id, src, size); }

protected:
    IFxCommon* m_pFx = nullptr;
    bool m_bOwnsFx = false;
};

} // namespace DSPLib
