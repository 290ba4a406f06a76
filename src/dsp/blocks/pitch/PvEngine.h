#pragma once

// The phase-vocoder engine behind the pitch shifters and the spectral swell: a frame of 1024
// samples at an internal rate of 44100 Hz whatever the host rate, input and output rings so that
// any block size works, a pitch that glides to its target by a tenth of the remaining distance per
// hop, phase propagation by instantaneous frequency, a raised-cosine crossfade between successive
// frames and a ramp that keeps the waveform continuous while the pitch glides.
//
// Every buffer is sized in the constructor and in setSampleRate (for host blocks up to 4096 at
// the rate set, larger blocks are split), so process never allocates. A change of block size
// neither resets the state nor restarts the glide. Audio thread only; the owner serialises
// parameter calls with process.

#include <vector>

#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "dsp/blocks/resample/Resample.h"
#include "dsp/blocks/pitch/PvCommon.h"
#include "dsp/framework/AutoBuffer.h"

namespace pv {

// The analysis (spectrum, magnitudes, phases) of an engine's last few hops, kept with the frame
// each came from, so that engines fed the same samples take it instead of transforming again.
// The analysis is a function of the frame alone (same size, window and plan), so a reader that
// finds its own frame among the slots gets exactly what it would have computed. Sized at
// construction; nothing allocates later.
class SharedAnalysis {
public:
    static constexpr int kSlots = 8;
    SharedAnalysis();
    SharedAnalysis(const SharedAnalysis&) = delete;
    SharedAnalysis& operator=(const SharedAnalysis&) = delete;
    void clear();
    // Hops taken from a slot since construction (for checks).
    long hits() const { return m_hits; }

private:
    friend class Engine;
    struct Slot {
        AutoBuffer frame, re, im, mag, phase;
        int bins = 0; // phases held; 0 for an empty slot
        int spectrumFrom = 0; // the spectrum is held from this bin on
        int pins = 0; // engines reading its magnitudes and phases in place: not overwritten
    };
    // The slot holding this frame with at least bins phases, or -1; hint is tried first.
    int find(const float* frame, int bins, int hint) const;
    // The next slot nobody has pinned, to be overwritten, or -1 when all are.
    int claim();
    Slot m_slot[kSlots];
    // The fewest propagated bins of the engines sharing: below them nobody reads the spectrum.
    int m_spectrumFrom = kFrame / 2;
    int m_next = 0;
    long m_hits = 0;
};

class Engine {
public:
    enum class Order {
        VocoderThenResample, // stretch by the ratio, then resample each hop back to Ha (down, harmonizer)
        ResampleThenVocoder, // resample Hs inputs to Ha, then stretch back to Hs (up)
        VocoderOnly,         // ratio 1, nothing resampled (swell)
    };
    enum class Continuity {
        Ramp32,       // a 32-sample correction ramp while gliding
        Ramp64Smooth, // a 64-sample ramp, and the first samples smoothed in fast upward glides
        Bidirectional, // the 32-sample ramp downwards, a 5-sample one upwards
        None,
    };
    struct Config {
        int hop;   // analysis hop Ha
        int bins;  // bins resynthesised with propagated phases (the others keep their analysis values)
        Order order;
        Continuity continuity;
        float minSemitone;
        float maxSemitone;
    };
    // Runs once per hop after the phase propagation and before the resynthesis. It may move the
    // target and glide; it returns the N/2 magnitudes to resynthesise.
    class Hook {
    public:
        virtual const float* onSpectrum(Engine& engine) = 0;

    protected:
        ~Hook() = default;
    };

    static constexpr int N = kFrame;

    explicit Engine(const Config& config, Hook* hook = nullptr);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Host rate (8000 to 384000 Hz; other values and NaN are refused). A new rate resets the
    // audio state and may allocate.
    void setSampleRate(float rate);
    float getSampleRate() const { return m_hostRate; }
    // Target clamped to the configured range; NaN is refused.
    void setSemitone(float semitone);
    float getSemitone() const { return m_target; }
    float getSmoothedSemitone() const { return m_smoothed; }
    // Target and applied pitch at once, without a glide (the next glide step sets the hops).
    void jumpTo(float semitone);
    // Clears the audio state; the target and the host rate stay.
    void reset();
    // One glide step: smoothed pitch, ratio and synthesis hop.
    void updatePitchShiftStatus();
    // n samples from in to out; in == out is allowed.
    void process(const float* in, float* out, int n);
    // The same for n <= kMaxHostBlock host samples the owner has already brought to the internal
    // rate (x, m): for engines fed the same samples, which then convert them once. The owner's
    // RateIn is prepared for this engine's rate and reset whenever this engine is, so x is what
    // this engine's own conversion would give.
    void processConverted(const float* x, int m, float* out, int n)
    {
        push(x, m);
        pull(out, n);
    }
    // Each hop's frame is looked up in shared first; a hop analysed here is stored there when
    // store is set (for engines whose frames others may meet). Null stops sharing; the owner
    // keeps shared alive while the engine uses it.
    void shareAnalysis(SharedAnalysis* shared, bool store);
    // For an owner that converts the same host samples with its own RateIn: whether its
    // converter, before converting them, is in this engine's converter's state; and the block
    // from its converted samples, this engine's converter then taking the owner's state.
    bool inputMatches(const RateIn& converter) const { return m_rateIn.sameAs(converter); }
    void processConvertedBy(const RateIn& converter, const float* x, int m, float* out, int n)
    {
        processConverted(x, m, out, n);
        m_rateIn.follow(converter);
    }
    // The transforms on FFTW's real plans instead of the half-size complex route (the same
    // spectra up to rounding). For chains that turn any change of rounding into an audible one
    // (a vocoder's output fed to further vocoders): they keep the roundings they were voiced with.
    // Allocates: call before processing.
    void useRealPlans();
    // Per-bin phases, sines and cosines by vecmath's fast forms (within about 3e-7 of the exact
    // ones, not their bits; the phase propagation itself stays exact), for owners whose sound
    // accepts that. Inside a feedback loop the two forms still drift apart slowly. Analyses shared with other engines stay exact.
    void allowLooseRounding() { m_loose = true; }
    // Lets the resynthesis be put off while nobody listens (VocoderOnly engines without a
    // continuity ramp: their output then depends on the last few hops' spectra alone). The
    // analysis, phases and hook still run every hop and the spectra are kept; on resuming, the
    // kept hops are resynthesised so the output and the crossfade memory are what they would
    // have been. Allocates: call before processing.
    void allowDeferral();
    // While deferred the output is silence. Turning it off resumes at once (audio thread, no
    // allocation). Refused unless allowDeferral was called.
    void setDeferred(bool deferred);
    bool deferred() const { return m_deferred; }
    // Takes o's whole audio state (rings, frames, phases, glide, output position), so that this
    // engine's next samples are o's. o has the same configuration and host rate (refused
    // otherwise); the hook, sharing and deferral set-up stay this engine's. No allocation.
    void copyStateFrom(const Engine& o);

    // For the hook and for checks.
    const float* analysisFrame() const { return m_frame.data + m_frameAt; }
    const float* currentMagnitude() const { return m_magAt[m_phaseSel]; }
    const float* previousMagnitude() const { return m_magAt[1 - m_phaseSel]; }
    int analysisHop() const { return m_Ha; }
    int synthesisHop() const { return m_Hs; }
    float ratio() const { return m_ratio; }
    int inputCapacity() const { return m_in.capacity(); }
    int outputCapacity() const { return m_out.capacity(); }

private:
    void allocateRings();
    void push(const float* x, int m);
    void pull(float* out, int n);
    void hop();
    void finishHop(bool synthesised);
    void analyse(int sel);
    // Hop sel's magnitudes and phases back to this engine's own buffers (taken from the slot
    // first when keep is set), its slot unpinned.
    void release(int sel, bool keep);
    void propagate(const float* prevPhase, const float* curPhase, int count);
    void crossfade(float* p, const float* q) const;
    // The inverse of the spectrum re/im into p, then the crossfade with q.
    void inverseAndCrossfade(const float* re, const float* im, float* p, const float* q);
    void continuity(float* p);
    void ramp(float* p, int len);
    void keepDeferredHop(const float* synthMag);
    void catchUp();
    int inputHop() const { return m_config.order == Order::ResampleThenVocoder ? m_Hs : m_Ha; }

    Config m_config;
    Hook* m_hook;
    int m_Ha;
    int m_Hs;
    Ring m_in;
    Ring m_out;
    AutoBuffer m_hopBuf;
    // The frame is N samples from m_frameAt; it slides along the buffer by a hop at a time and
    // goes back to the start only when it reaches the end.
    AutoBuffer m_frame;
    int m_frameAt = 0;
    AutoBuffer m_synth[2];
    AutoBuffer m_tail;
    int m_frameSel = 0;
    FixedResampler m_pitchRs;
    RateIn m_rateIn;
    float m_ratio = 1.0f;
    float m_smoothed = 0.0f;
    float m_target = 0.0f;
    float m_invRatio = 1.0f;
    OVFFTWrapper m_fft;
    // This hop's spectrum: the transform's own, or a shared slot's that only this engine's bins
    // and those below it are written to (see analyse).
    float* m_specRe = nullptr;
    float* m_specIm = nullptr;
    SharedAnalysis* m_shared = nullptr;
    bool m_loose = false;
    bool m_sharedStore = false;
    int m_sharedHint = 0;
    AutoBuffer m_synthPhase;
    // The phase offsets held while the hops are equal (see holdPhaseLock), and whether they are set.
    AutoBuffer m_lockOffset;
    bool m_locked = false;
    // The last hop's propagated phases: m_synthPhase, or its kept slot while deferred.
    const float* m_synthPhaseAt = nullptr;
    // The last two hops' magnitudes and phases (by m_phaseSel): in the buffers here, or read in
    // place from a shared slot this engine keeps pinned (m_pin) while it may still read them.
    AutoBuffer m_mag[2];
    AutoBuffer m_phase[2];
    float* m_magAt[2] = {};
    float* m_phaseAt[2] = {};
    int m_pin[2] = {-1, -1};
    int m_phaseSel = 0;
    AutoBuffer m_expected;
    AutoBuffer m_binIndex;
    float m_omega;
    float m_invOmega;
    float m_hostRate = kInternalRate;
    // Output side: engine samples per host sample, the fractional read position, the silence
    // still owed at start-up, and the last sample given (held if the ring ever runs dry).
    double m_step = 1.0;
    double m_frac = 0.0;
    bool m_started = false;
    int m_leadIn = 0;
    float m_last = 0.0f;
    // Deferral: the last kKeptHops hops' magnitudes and phases (bins each, magnitudes first),
    // the next slot, and the hops deferred since the last real one.
    static constexpr int kKeptHops = 48;
    AutoBuffer m_kept;
    AutoBuffer m_silence;
    int m_keptAt = 0;
    int m_deferredHops = 0;
    bool m_deferred = false;
    // Where the last sample given came from, so a catch-up can recompute it: the ring index of
    // its first source sample (relative to the front, usually -1 or 0) and its fraction, or a
    // plain copy of the sample at that index.
    int m_lastRel = 0;
    float m_lastF = 0.0f;
    bool m_lastCopy = true;
    bool m_lastKnown = false;
};

} // namespace pv
