#pragma once
#include "dsp/blocks/cabinet/CabConvolver.h"
#include "dsp/data/cab/CabData.h"
#include "dsp/framework/LibCommon.h"

// First-generation cabinet: 49 built-in responses per sample rate, convolved block by block.
class CabSim : public LibCommon {
public:
    CabSim();
    ~CabSim() override = default;

    static constexpr int kNumTypes = CabData::kCabSimEntries;

    void setType(unsigned type);
    void setTypeFloat(float x);
    void setFirLength(int L);
    int getFirLength() const { return m_conv.getFirLength(); }
    unsigned getType() const { return m_type; }
    bool isOn() const { return m_on; }
    const char* getName() const;
    void vDSP_firProcess(const float* in, float* out, unsigned n);
    // a.vDSP_firProcess(xA, xA, n) then b.vDSP_firProcess(xB, xB, n), in place: both cabinets'
    // steady calls on one entry. Two distinct cabinets, buffers that do not overlap.
    static void vDSP_firProcessPair(CabSim& a, CabSim& b, float* xA, float* xB, unsigned n);
    // Forgets earlier input; keeps the response.
    void clearHistory() { m_conv.clearHistory(); }

    // FIR length setType uses at a rate (the current one kept at other rates: returns 0).
    static int defaultFirLength(float rate);
    const float* getTaps() const { return m_conv.taps(); }

private:
    void select(unsigned entry);

    unsigned m_type = 0;
    unsigned m_entry = 0;
    bool m_on = false;
    bool m_loaded = false; // a response has been taken from a database
    CabConvolver m_conv;
};
