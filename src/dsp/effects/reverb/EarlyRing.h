#pragma once
#include <algorithm>
#include <cstring>

// Six-tap early-reflection ring of the first-generation rooms: taps summed into the early
// signal, the ring refilled with the mono input plus 0.3 x that sum.
class EarlyRing {
public:
    static constexpr int kSize = 2048;
    static constexpr int kTaps = 6;
    static constexpr float kGains[kTaps] = {0.490154f, 0.48868f, 0.47646f, 0.463416f, 0.439657f, 0.424322f};
    // Tap delays of the fixed-sample rooms.
    static constexpr int kSamples44k[kTaps] = {149, 517, 471, 142, 43, 104};

    void clear() { std::memset(ring, 0, sizeof ring); }
    void setDelay(int tap, int samples) { delays[tap] = std::clamp(samples, 1, kSize - 1); }
    int delay(int tap) const { return delays[tap]; }
    int writePosition() const { return pos; }

    // early must hold n samples; in1 null for one channel.
    void process(const float* in0, const float* in1, float* early, int n) {
        int p = pos;
        for (int k = 0; k < n; ++k) {
            float e = 0.f;
            for (int i = 0; i < kTaps; ++i) {
                int r = p - delays[i];
                if (r < 0) r += kSize;
                e += ring[r] * kGains[i];
            }
            early[k] = e;
            const double x = in1 ? double(in0[k] + in1[k]) * 0.5 : double(in0[k]);
            const float w = float(x + 0.3 * double(e));
            ring[p] = (w > -1e-30f && w < 1e-30f) ? 0.f : w;
            if (++p >= kSize) p = 0;
        }
        pos = p;
    }

private:
    float ring[kSize] = {};
    int delays[kTaps] = {149, 517, 471, 142, 43, 104};
    int pos = 0;
};
