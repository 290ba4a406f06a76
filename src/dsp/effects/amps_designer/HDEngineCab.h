#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/cabinet/HDEngineCabSim.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/effects/reverb/DnSampleReverbs.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Two close microphones and a room microphone on one of 18 cabinets, with levels, mutes, pans,
// a small stereo room and an optional per-cabinet voicing equaliser. Everything runs at 44100 Hz;
// other host rates are bridged there and back. Six level meters are readable from any thread.
class HDEngineCab : public ParamFx {
public:
    static constexpr int kNumParams = 19;
    static constexpr int kNumMeters = 6;
    static constexpr float kInternalRate = 44100.f;

    HDEngineCab();

    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id >= 0 && id < kNumMeters ? 4 : 0; }
    void onSampleRateChanged() override;

    // Probes for tests.
    int cabinet() const { return m_cabinet; }
    int micType(int mic) const { return mic == 0 ? m_mic1Type : m_mic2Type; }
    bool resampling() const { return m_bridged; }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    struct Level {
        float target = 0.f, db = 0.f, smooth = 0.f, k = 0.05f;
        bool mute = false;
        void set(float x);
        float goal() const { return mute ? 0.f : target; }
    };
    // The rate bridge of both sides (linear interpolation, the arithmetic of RateBridge): the
    // mono input goes down once and each side comes back up on its own, so the sides cannot
    // drift apart; the stream position is stepped on, without a division per sample.
    class Bridge {
    public:
        void setRates(float hostRate, float internalRate);
        void clear();
        int down(const float* in, int n, float* out);
        // buf: two free slots, then the m internal samples of the last down().
        void up(int side, float* buf, int m, float* out, int n);
        void upBoth(float* bufL, float* bufR, int m, float* outL, float* outR, int n);

    private:
        void seek();
        void makeTables();
        int64_t m_num = 1, m_den = 2, m_frames = 0;
        // One period of the stepping (den host frames, num internal samples) as tables, made with
        // the loop's own arithmetic when the rates change: per host frame the internal count,
        // the interpolation fraction and the internal samples before it, per internal sample its
        // host frame and its distance back. Empty when the period is too long to tabulate
        // (down() then steps as before).
        std::vector<int> m_tabCount, m_tabTotal, m_tabHost;
        std::vector<float> m_tabFrac;
        std::vector<double> m_tabBack;
        // 2 frames num + den, and its quotient and remainder by 2 den (the internal count).
        int64_t m_pos2 = 2, m_q = 0, m_r = 2;
        float m_xPrev = 0.f;
        float m_yA[2] = {}, m_yB[2] = {};
        int m_counts[RateBridge::kMaxHost] = {};
        float m_fracs[RateBridge::kMaxHost] = {};
    };

    void updateCabinet();
    void clearVoicing();
    void core(const float* x, float* left, float* right, int n, int channels);
    void publishMeters();

    int m_cabinet = 1, m_mic1Type = 1, m_mic2Type = 1;
    HDEngineCabSim m_mic1, m_mic2;
    float m_pan1 = 0.5f, m_pan1Target = 0.5f, m_pan2 = 0.5f, m_pan2Target = 0.5f;
    Level m_outL, m_outR, m_lev1, m_lev2;
    // The meters side by side (fall, then a rise above: e -= e r; e += (|x| - e) a when |x| > e),
    // two rows of four lanes; the last two lanes stay at zero.
    alignas(16) float m_env[8] = {}, m_last[8] = {}, m_attack[8] = {}, m_release[8] = {};
    std::atomic<float> m_meterOut[kNumMeters]; // the envelopes; getRealtimeData makes the dB
    FxFreeverbRoomStereoDnSample m_room;
    float m_roomLevel = 0.f, m_roomTarget = 0.5f;
    bool m_roomMute = false, m_studio = false;
    FiltBiquad m_voiceL[9], m_voiceR[9];

    bool m_bridged = false;
    Bridge m_bridge;
    AutoBuffer m_mono, m_inner, m_innerL, m_innerR, m_buf1, m_buf2, m_roomL, m_roomR, m_spareL, m_spareR;
    int m_capacity = 0;
};
