#pragma once
#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "platform/vdsp/Lanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/amps_designer/DesignerCascade.h"
#include "dsp/framework/AutoBuffer.h"

// The second designer engine's preamp dynamics: up to four pre filters, a complementary
// three-band split, a downward expander and a compressor on the middle band and a compressor
// on the low band, and up to four post filters. A plain member block designed at its own rate.
class PreampMultiBand {
public:
    static constexpr int kFilters = 4;
    enum Type { Peak, LowShelf, HighShelf, LowPass, HighPass };

    // One soft-knee compressor or expander of a band.
    struct Record {
        DynLaw::Envelope env;
        float attackTime = 0.01f, releaseTime = 0.1f;
        float attackCoef = 1.f, releaseCoef = 1.f;
        float ratio = 1.f;
        float threshold = 0.1f;
        DynLaw::SoftKnee knee;
        // Envelope bounds of the knee's flat part (DynLaw::compressorFlatBelow, expanderFlatAbove).
        double flatBelow = 0.0, flatAbove = 1e30;
        float makeUp = 1.f;
        void setTimes(float rate);
        void setThreshold(float linear, float kneeFraction);
    };

    PreampMultiBand();
    // The banks' lists point into the block itself.
    PreampMultiBand(const PreampMultiBand&) = delete;
    PreampMultiBand& operator=(const PreampMultiBand&) = delete;

    void setSampleRate(float hz);
    float getSampleRate() const { return m_rate; }
    void onSampleRateChanged();
    // threshold linear, ratio, attack and release in seconds, knee fraction, make-up dB.
    void setLowComp(float threshold, float ratio, float attack, float release, float knee, float makeUpDb);
    void setMidComp(float threshold, float ratio, float attack, float release, float knee, float makeUpDb);
    void setMidExpd(float threshold, float ratio, float attack, float release, float knee);
    void setLowCompON(bool on) { m_lowOn = on; }
    void setMidCompON(bool on) { m_midOn = on; }
    void setMidExpdON(bool on) { m_expOn = on; }
    void setSubbandLowPassFreq(float hz);
    void setSubbandHighCutFreq(float hz);
    void setPreFilters(int index, float gainDb, float hz, float q, int type, bool on);
    void setPostFilters(int index, float gainDb, float hz, float q, int type, bool on);
    void resetAllFilters();
    void reset();
    // in and out may be the same buffer.
    void process(const float* in, float* out, int n);
    // a.process(inA, outA, n) and b.process(inB, outB, n) with the two channels' filters side
    // by side (the same bits). outA and outB may equal inA and inB.
    static void processPair(PreampMultiBand& a, const float* inA, float* outA, PreampMultiBand& b, const float* inB,
                            float* outB, int n);

    // The band split's biquads take fused sums where the machine has AVX2 and FMA (tests turn it
    // off to check the plain form; never turn it on).
    static inline bool fusedSplit = lanes::hasAvx2Fma();

    const Record& lowComp() const { return m_low; }
    const Record& midComp() const { return m_mid; }
    const Record& midExpander() const { return m_exp; }

private:
    struct Filter {
        float gain = 0.f, freq = 100.f, q = 0.7f;
        int type = 0;
        bool on = false;
        FiltBiquad filter;
        float history[4] = {}; // x2, x1, y2, y1, run by the cascades here
    };
    // The filters of a bank that are on, in order: gathered when a filter is set, not per block.
    // Between blocks their cascade lives in lane form; the histories are back in the filters'
    // rows while the list moves and packed again on the next block.
    struct Chain {
        const FiltBiquad* filters[kFilters] = {};
        float (*history[kFilters])[4] = {};
        int count = 0;
        void gather(Filter (&bank)[kFilters]);
        // The rows were cleared: the lane form is stale and never taken back over them.
        void cleared() { repack = true; }
        // Fused sums where the machine has them (Designer::Cascade::fused).
        Designer::LaneCascade& ready() {
            if (repack) {
                lanes.pack(filters, history, count, true);
                repack = false;
            }
            return lanes;
        }
        Designer::LaneCascade lanes;
        bool repack = true;
    };
    void design(Filter& f);
    // Whether the filter was switched on or given another type.
    bool set(Filter& f, float gainDb, float hz, float q, int type, bool on);
    static void clearFilter(Filter& f);
    void setRecord(Record& r, float threshold, float ratio, float attack, float release, float knee);
    void processChunk(const float* in, float* out, int n);
    void dynamics(float* out, int n);
    void sum(float* out, int n);
    // dynamics of two blocks (two channels), the envelopes of like records side by side.
    static void dynamicsPair(PreampMultiBand& a, float* outA, PreampMultiBand& b, float* outB, int n);
    static void compress(Record& r, float* x, int n);
    static void compressOrScale(Record& r, float* x, int n);
    static void cascadeOn(Chain& on, float* x, int n);
    static void expand(Record& r, float* x, int n);

    float m_rate = 44100.f;
    bool m_expOn = false, m_midOn = false, m_lowOn = false;
    Record m_exp, m_mid, m_low;
    float m_subHz = 100.f, m_highCutHz = 8000.f;
    // Designed by FiltBiquad, run here with their histories (x2, x1, y2, y1) in one pass.
    FiltBiquad m_subLP, m_highCutLP;
    float m_subHistory[4] = {}, m_highCutHistory[4] = {};
    AutoBuffer m_lowBand, m_midBand, m_highBand, m_full;
    Filter m_pre[kFilters], m_post[kFilters];
    Chain m_preOn, m_postOn;
};
