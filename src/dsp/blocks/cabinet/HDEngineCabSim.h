#pragma once
#include <vector>

#include "dsp/blocks/cabinet/CabConvolver.h"
#include "dsp/blocks/filters/FiltBiquad.h"

// HD cabinet core (runs on a 44100 Hz stream): a close microphone (centre response) blended
// with a diffuse response applied after it, a room microphone, and five position filters.
class HDEngineCabSim {
public:
    HDEngineCabSim();

    static constexpr int kNumEntries = 55;

    void setType(unsigned model, unsigned size, unsigned group, unsigned microphone);
    void setFirLength(int L);
    int getFirLength() const { return m_firLength; }
    int getDiffLength() const { return m_diffLength; }
    // The centre response's FFT block, 0 when it is direct.
    int centerPartition() const { return m_center.partition(); }
    void setPosition(float a, float b, float c);
    void setSampleRate(float rate);
    float getSampleRate() const { return m_hostRate; }
    const char* getName() const;
    bool getCabStatus() const { return m_on; }
    void reset();

    void vDSP_CenterProcess(const float* in, float* out, unsigned n);
    void vDSP_RoomProcess(const float* in, float* out, unsigned n);
    void vDSP_DiffProcess(const float* in, float* out, unsigned n);
    void vDSP_Process(const float* in, float* out, unsigned n);
    // a.vDSP_Process(in, outA, n) and b.vDSP_Process(in, outB, n), the two microphones' position
    // filters side by side in one register (the same arithmetic per filter).
    static void vDSP_ProcessPair(HDEngineCabSim& a, HDEngineCabSim& b, const float* in, float* outA, float* outB,
                                 unsigned n);

    // The centre and room responses take the input spectra of the leader's centre response
    // wherever this one's input is the leader's (the same output, fewer transforms). The
    // leader may be this one; it must outlive this one.
    void shareInputWith(HDEngineCabSim& leader)
    {
        m_center.follow(leader.m_center);
        m_room.follow(leader.m_center);
    }

    // Test probe: compute the diffuse output even while the blend is 0.
    void setDiffuseAlways(bool on) { m_diffAlways = on; }

    int getIndex() const { return m_index; }
    float getBlend() const { return m_p; }
    const float* getCenterTaps() const { return m_center.taps(); }
    const float* getRoomTaps() const { return m_room.taps(); }
    const float* getDiffTaps() const { return m_diff.taps(); }

private:
    void designPosition();
    void loadResponses();
    void processChunk(const float* in, float* out, int n);
    // Everything but the position filters.
    void mixChunk(const float* in, float* out, int n);
    void positionOne(float* x, int n);
    static void positionPair(HDEngineCabSim& a, HDEngineCabSim& b, float* xa, float* xb, int n);
    void packPair(const HDEngineCabSim& b);

    float m_responseRate = 44100.f;
    float m_hostRate = 44100.f;
    int m_index = 0;
    unsigned m_group = 0, m_mic = 0;
    bool m_on = false, m_roomOn = true;
    // A chunk at blend 0 met a -0 or non-finite centre sample: the diffuse output is computed
    // again until reset (its sign or NaN would reach the mix).
    bool m_diffNeeded = false, m_diffAlways = false;
    CabConvolver m_center, m_room, m_diff;
    int m_firLength = 2048, m_diffLength = 512;
    const float* m_centerSrc = nullptr;
    const float* m_roomSrc = nullptr;
    const float* m_diffSrc = nullptr;
    int m_centerLen = 0, m_roomLen = 0, m_diffLen = 0;
    float m_responseGain = 1.f;
    float m_a = 0.f, m_b = 0.f, m_c = 0.f, m_p = 0.f;
    // Designs only: the five run in series with the memories below (vDSP_deq22's recursion:
    // x[n-2], x[n-1], y[n-2], y[n-1] per filter).
    FiltBiquad m_lowShelf, m_highShelf, m_peak500, m_peak1400, m_peak2200;
    static constexpr int kPositionFilters = 5;
    float m_posHist[kPositionFilters][4] = {};
    // The position filters' designs so far, and positionPair's coefficients of this one (lane 0)
    // and its partner (lane 1) as b0, b1, b2, a1, a2 rows, made at the designs noted.
    unsigned m_designs = 0;
    const HDEngineCabSim* m_pairWith = nullptr;
    unsigned m_pairDesigns[2] = {};
    alignas(16) float m_pairCoefs[kPositionFilters][5][4] = {};
    std::vector<float> m_centerBuf, m_diffBuf;
};
