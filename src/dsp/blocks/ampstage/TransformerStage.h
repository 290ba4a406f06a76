#pragma once

// Output-transformer colour: each sample is pushed by the difference to the input d samples
// earlier, weighted by a gain that grows with the square of that difference up to a limit:
//   diff = x[i] - x[i - d], g = min(L, k diff^2), y = x[i] + g diff.
// The input history is kept across blocks of any length (a fresh history at a change of block
// length would click).
class TransformerStage {
public:
    static constexpr int kMaxDelay = 15;
    // The inputs a stage keeps between blocks.
    static constexpr int kHistory = 16;

    void setShape(float k, float limit)
    {
        m_k = k;
        m_limit = limit;
    }
    // Clamped to 1..kMaxDelay.
    void setDelay(int d) { m_d = d < 1 ? 1 : (d > kMaxDelay ? kMaxDelay : d); }
    // 3 samples at rates up to 48000 Hz, 6 above.
    void setDelayForRate(float rate) { setDelay(rate <= 48000.f ? 3 : 6); }
    int delay() const { return m_d; }
    float lastGain() const { return m_gain; }
    float shapeK() const { return m_k; }
    float shapeLimit() const { return m_limit; }

    // For a loop that runs the stage sample by sample inside other work (the operations of
    // process()): history()[kHistory - j] is the input j samples back; keep() takes the last
    // kHistory inputs (oldest first) and the last sample's gain after such a loop.
    const float* history() const { return m_hist; }
    void keep(const float* last, float gain)
    {
        for (int j = 0; j < kHist; ++j) m_hist[j] = last[j];
        m_gain = gain;
    }

    void clear();
    // In place allowed.
    void process(const float* in, float* out, int n);
    // a and b, each on its own input, for the joint passes of two channels: the same bits as a
    // and b alone. In place allowed for each; a and b must be different stages.
    static void processTwin(TransformerStage& a, const float* inA, float* outA, TransformerStage& b,
                            const float* inB, float* outB, int n);

private:
    // The last kHist inputs, oldest first (m_hist[kHist - j] is the input j samples back).
    static constexpr int kHist = kHistory;
    alignas(16) float m_hist[kHist] = {};
    int m_d = 3;
    float m_k = 3.f, m_limit = 0.4f;
    float m_gain = 0.f;
};
