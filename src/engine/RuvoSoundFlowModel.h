#pragma once
#include "engine/CFx.h"
#include "engine/FxDescriptor.h"
#include "engine/RuvoSigPath.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The top processor of the live signal path: runs the live chain and the global equaliser on
// every block, keeps an analysis copy of the output for the spectrum, and answers the MIDI and
// automation questions by walking the chain.
class RuvoSoundFlowModel : public RuvoSigPath, public ov::audioprocessor::AudioProcessor {
public:
    using Notify = std::function<void(const ov::FxIndex&, int, float)>;

    // The largest analysis length; the buffer is made this big up front so that the audio
    // thread never allocates for it.
    static constexpr int kMaxAnalysisLength = 16384;

    RuvoSoundFlowModel();
    ~RuvoSoundFlowModel() override;

    void Activate() override;
    void Deactivate() override;
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override;
    bool Process(ov::audioprocessor::ProcessParam* p) override;
    std::string name() const override { return "RuvoSoundFlowModel"; }

    void initFxDescriptors(FxDescriptorManager* manager);
    void onSystemParamChangedForMiddleFx(const ov::audioprocessor::SystemParam& p);
    // Power spectrum (dB) of the analysis copy: analysis length / 2 values, empty before the
    // first active block.
    std::vector<float> getSpectrum();

    float getFirstAutomationValue(int id);
    std::wstring getParameterNameIfFoundAutomation(int id);
    int getAutomationIfFound(const ov::FxIndex& index, int param);
    bool isAutomationSet(int id);
    bool checkAndSetAutomation(int id, const ov::FxIndex& index, int param);
    void clearAutomation(int id);
    void processAutomationIfNeed(int id, float value, const Notify& notify, bool& power);
    void ProcessMidi(int controller, int value, const Notify& notify);

    FxDescriptorManager* descriptorManager() const { return m_descriptorManager.get(); }
    const std::shared_ptr<CFx>& globalEQ() const { return m_globalEQ; }
    ov::audioprocessor::SerialAudioProcessorGroup& flowChain() { return m_chain; }
    int analysisLength() const { return m_analysisLength.load(std::memory_order_acquire); }
    int lastBlockLength() const { return m_lastBlockLength; }
    // The latest analysis copy (for tests and diagnostics); empty before the first copy.
    std::vector<float> analysisSnapshot();

    // The smallest power of two not below n and not below 2, capped at kMaxAnalysisLength.
    static int analysisLengthFor(int n);
    static std::atomic<int> fft_count;

    // Product default descriptors, set while the catalogue is filled; not owned.
    IFxDescriptor* defaultZemaAmpHead = nullptr;
    IFxDescriptor* defaultZemaAmpCab = nullptr;
    IFxDescriptor* defaultAmpHead = nullptr; // second generation
    IFxDescriptor* defaultAmpCab = nullptr;
    IFxDescriptor* defaultDist = nullptr;
    IFxDescriptor* defaultDelay = nullptr;
    IFxDescriptor* defaultModulation = nullptr;

private:
    void makeAnalysisCopy(const AutoBuffer& out, int n);

    std::unique_ptr<FxDescriptorManager> m_descriptorManager;
    std::shared_ptr<CFx> m_globalEQ;
    std::unique_ptr<float[]> m_analysis; // kMaxAnalysisLength samples
    std::atomic<int> m_analysisLength{0}; // 0 until the first copy
    int m_lastBlockLength = 8;
    // Guards the analysis samples between the audio thread's copy and the spectrum's read. The
    // audio thread only tries it and skips a copy when a reader holds it.
    std::atomic_flag m_analysisBusy = ATOMIC_FLAG_INIT;
    ov::audioprocessor::SerialAudioProcessorGroup m_chain;

    // Spectrum work area, kept between calls; guarded by m_spectrumMutex.
    std::mutex m_spectrumMutex;
    int m_windowLength = 0;
    std::vector<float> m_window, m_real, m_imag;
};
