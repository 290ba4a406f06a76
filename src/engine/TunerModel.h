#pragma once
#include "engine/AudioProcessor.h"

#include <atomic>
#include <string>

// The pitch detector behind the tuner model. The spectral tools provide the one implementation
// (ITuner::create, in the tuner library); the model reads parameters 0..3 and the note text.
// Operations beyond the model's five have neutral defaults so that doubles stay small.
class ITuner {
public:
    virtual ~ITuner() = default;
    virtual void setA4Freq(float hz) = 0;
    virtual void setTemperament(int) {}
    virtual void setTransposition(int) {}
    virtual void setNiddleDamping(int) {}
    virtual void setSampleRate(float rate) = 0;
    virtual float cent() { return 0.f; }
    virtual float scale() { return 0.f; }
    virtual bool hasSignal() { return false; }
    virtual float freq() { return 0.f; }
    virtual int note() { return 0; }
    virtual void process(float* in, int n) { process(&in, &in, n); }
    virtual void process(float** in, float** out, int n) = 0;
    virtual void onSampleRateChanged() {}
    virtual void setParameter(int, float) {}
    // 0 frequency (Hz), 1 cents, 2 octave, 3 no-signal flag.
    virtual float getParameter(int index) = 0;
    virtual std::wstring getParameterName(int) { return L""; }
    virtual std::wstring getParameterText(int index) = 0;
    virtual int getNumParameters() { return 1; }

    // A new tuner; the caller owns it. Defined by the tuner library (ov_dsp_tuner).
    static ITuner* create();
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
