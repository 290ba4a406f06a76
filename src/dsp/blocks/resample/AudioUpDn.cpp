/*
 * Holds each sample for factor outputs on the way up and keeps one in factor on the way down, with
 * no filtering, so for factors from 1 dnSample undoes upSample exactly.
 */
#include "dsp/blocks/resample/AudioUpDn.h"

#include <cstring>

void AudioUpDn::upSample(const float* in, float* out, int factor, int n)
{
    if (factor < 1 || n < 1) return;
    if (factor == 1) {
        if (in != out) std::memmove(out, in, sizeof(float) * (size_t)n);
        return;
    }
    // Backwards, so that in == out works: every write lands at or after the sample it copies.
    switch (factor) {
    case 2:
        // In place with n = 3, sample 2 fills 4 and 5 first; going upwards, sample 0 would
        // overwrite in[1] before it was read.
        for (int i = n - 1; i >= 0; --i) {
            const float v = in[i];
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        break;
    case 3:
        for (int i = n - 1; i >= 0; --i) {
            const float v = in[i];
            out[3 * i] = v;
            out[3 * i + 1] = v;
            out[3 * i + 2] = v;
        }
        break;
    case 4:
        for (int i = n - 1; i >= 0; --i) {
            const float v = in[i];
            out[4 * i] = v;
            out[4 * i + 1] = v;
            out[4 * i + 2] = v;
            out[4 * i + 3] = v;
        }
        break;
    default:
        for (int i = n - 1; i >= 0; --i) {
            const float v = in[i];
            for (int k = factor - 1; k >= 0; --k) out[factor * i + k] = v;
        }
        break;
    }
}

void AudioUpDn::dnSample(const float* in, float* out, int factor, int n)
{
    if (n < 1) return;
    if (factor <= 1) {
        if (in != out) std::memmove(out, in, sizeof(float) * (size_t)n);
        return;
    }
    // Here n counts outputs, so in must hold n * factor samples. Forwards is right in place: at
    // factor 2, out[1] takes in[3], and later reads lie further on.
    for (int i = 0; i < n; ++i) out[i] = in[factor * (i + 1) - 1];
}
