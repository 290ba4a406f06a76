#pragma once

// Root of every DSP object.
//
// `sampleRate` is the rate of the effect instance whose call runs on the calling thread: the
// multi-channel holder sets it to the rate it was prepared with around every call it makes on
// its instances (RateScope), so two instances prepared at different rates never see each
// other's rate, even on two threads. Outside such a call it is the default that a constructor
// starts from on that thread (44100 until set). Every object reads it when it computes
// something; an effect also keeps its own copy (FxCommon::dspRate).
class LibCommon {
public:
    virtual ~LibCommon() = default;
    virtual void onSampleRateChanged() {}

    // Initial-exec: read in sample loops, and cheap to reach from the plug-in's shared object.
    // Constinit: a read needs no check for a thread's dynamic initialisation first.
    [[gnu::tls_model("initial-exec")]] static constinit thread_local float sampleRate;
    static const float pi;
    static const float twoPi;
};

namespace DSPLib {
// The rates the DSP runs at; any other host rate runs the DSP as at 44100 Hz.
inline constexpr float kSupportedRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
inline constexpr float kMaxSampleRate = 96000.f;
inline constexpr int kMaxBlockSize = 4096;

// Maps a host rate to the rate the DSP runs at.
float dspRateFor(double hostRate);

// Makes `rate` the calling thread's LibCommon::sampleRate for the scope's life, then restores
// the value it found (scopes nest).
class RateScope {
public:
    explicit RateScope(float rate) : m_saved(LibCommon::sampleRate) { LibCommon::sampleRate = rate; }
    ~RateScope() { LibCommon::sampleRate = m_saved; }
    RateScope(const RateScope&) = delete;
    RateScope& operator=(const RateScope&) = delete;

private:
    float m_saved;
};
// The channel an effect instance is made for (0 for the first, 1 for a stereo holder's second),
// set by the holder around the construction. Effects with random sources mix it into their
// seeds, so the two instances of a stereo pair draw different sequences while two holders
// give the same output whatever order they were made in.
// Inside one construction, the sources are numbered in the order they are made.
class ChannelScope {
public:
    explicit ChannelScope(int channel) : m_saved(s_channel), m_savedMade(s_made) {
        s_channel = channel;
        s_made = 0;
    }
    ~ChannelScope() {
        s_channel = m_saved;
        s_made = m_savedMade;
    }
    ChannelScope(const ChannelScope&) = delete;
    ChannelScope& operator=(const ChannelScope&) = delete;
    static int current() { return s_channel; }
    // A number for the next random source made: distinct for every source of one holder and
    // the same for the same source of any other holder.
    static unsigned nextSource() { return unsigned(s_channel) * 1000u + unsigned(s_made++) + 1u; }

private:
    static constinit thread_local int s_channel;
    static constinit thread_local int s_made;
    int m_saved;
    int m_savedMade;
};
} // namespace DSPLib
