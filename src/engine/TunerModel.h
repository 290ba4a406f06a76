#pragma once
#include "engine/AudioProcessor.h"

#include <atomic>
#include <string>

// The pitch detector as the tuner model uses it; the spectral tools provide it.
class ITuner {
public:
    virtual ~ITuner() = default;
    virtual void setSampleRate(float rate) = 0;
    virtual void setA4Freq(float hz) = 0;
    virtual void process(float** in, float** out, int n) = 0;
    virtual float getParameter(int index) = 0;
    virtual std::wstring getParameterText(int index) = 0;
};

// Feeds the tuner from the input and passes the audio through.
class TunerModel : public ov::audioprocessor::AudioProcessor {
public:
    explicit TunerModel(ITuner* tuner); // takes ownership
    ~TunerModel() override;

    bool Process(ov::audioprocessor::ProcessParam* p) override;
    std::string name() const override { return "TunerModel"; }
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override;

    // Readings for other threads; the note text is read whole, never half written.
    float cent() const { return m_cent.load(std::memory_order_relaxed); }
    std::wstring noteText() const;

    std::atomic<bool> mute{false};
    std::atomic<float> a4Freq{440.f};

private:
    static constexpr int kNoteChars = 16;
    ITuner* m_tuner;
    std::atomic<float> m_cent{0.f};
    // Seqlock: odd while the audio thread writes.
    std::atomic<unsigned> m_seq{0};
    std::atomic<wchar_t> m_note[kNoteChars] = {};
};
