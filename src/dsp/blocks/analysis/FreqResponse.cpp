/*
 * Turns a stream of any block length into overlapping spectra and folds each one into two per-bin
 * records, a maximum and a noise floor. Input is cut into chunks, resampled if its rate differs,
 * and queued in a ring; whenever a hop is waiting, it completes a frame that is transformed at
 * once. Leftover samples wait in the ring for the next call, so results don't depend on a frame
 * fitting one block.
 */
#include "dsp/blocks/analysis/FreqResponse.h"

#include <algorithm>
#include <cmath>

FreqResponse::FreqResponse()
{
    // Room for one chunk at the largest up-conversion ratio (44100 / 8000), plus rounding.
    resampleBuf.resizeTo(int(std::ceil(kChunk * 44100.0 / kMinRate)) + 2);
    ring.resizeTo(kRing);
    frame.resizeTo(kFrame);
    fft.status_init(kFrame, OVFFTWrapper::kHann);
    magnitude.resizeTo(kBins);
    maxSpectrum.resizeTo(kBins);
    for (auto& h : history)
        h.resizeTo(kBins);
    noiseFloor.resizeTo(kBins);
    // Must follow the resizing, since it writes through the buffers' data pointers.
    reset();
}

void FreqResponse::setSampleRate(float rate)
{
    // A NaN would pass through the clamp, as its comparisons are all false.
    if (std::isnan(rate))
        return;
    inputRate = std::clamp(rate, kMinRate, kMaxRate);
}

void FreqResponse::reset()
{
    resampler.reset();
    ring.clear();
    writeIndex = readIndex = pending = 0;
    frame.clear();
    magnitude.clear();
    maxSpectrum.clear();
    for (auto& h : history)
        h.clear();
    // The floor can only fall from here, so it starts at 1 and reads 1 until 25 frames have been
    // analysed.
    std::fill(noiseFloor.data, noiseFloor.data + kBins, 1.0f);
    slot = 0;
    historyFull = false;
    frames = 0;
}

void FreqResponse::analyze(const float* x, int n)
{
    if (!x || n <= 0)
        return;
    for (int done = 0; done < n; done += kChunk) {
        const int k = std::min(kChunk, n - done);
        if (inputRate != analysisRate) {
            const float ratio = analysisRate / inputRate;
            // At 48000 Hz a full chunk becomes round(1024 * 0.91875) = 941 samples.
            const int m = int(std::lround(double(k) * ratio));
            if (m <= 0)
                continue;
            resampler.setParameter(0, 0.f);
            resampler.setParameter(1, ratio);
            resampler.process_fixed_outsize(x + done, resampleBuf.data, k, m);
            feed(resampleBuf.data, m);
        } else {
            feed(x + done, k);
        }
    }
}

void FreqResponse::feed(const float* x, int k)
{
    // pending stays below one hop between calls, so k (at most ~5700) always fits the ring.
    for (int i = 0; i < k; ++i) {
        ring[writeIndex] = x[i];
        if (++writeIndex == kRing)
            writeIndex = 0;
    }
    pending += k;
    // One chunk can complete several frames: 5645 samples on an empty ring give two hops and leave
    // 1549 pending.
    while (pending >= kHop) {
        for (int i = 0; i < kHop; ++i) {
            frame[kKeep + i] = ring[readIndex];
            if (++readIndex == kRing)
                readIndex = 0;
        }
        pending -= kHop;
        analyseFrame();
    }
}

void FreqResponse::analyseFrame()
{
    fft.forward_transform(frame.data);
    fft.get_magnitude(magnitude.data, kBins);
    float* mx = maxSpectrum.data;
    float* h = history[slot].data;
    const float* mag = magnitude.data;
    for (int b = 0; b < kBins; ++b) {
        mx[b] = std::max(mx[b], mag[b]);
        h[b] = mag[b];
    }
    // The next frame overwrites the oldest slot, so once full the history covers the latest 25
    // frames.
    if (++slot >= kHistory) {
        slot = 0;
        historyFull = true;
    }
    if (historyFull) {
        // The magnitude buffer is free now; it takes the slot sums.
        float* sum = magnitude.data;
        std::fill(sum, sum + kBins, 0.f);
        for (const auto& hs : history)
            for (int b = 0; b < kBins; ++b)
                sum[b] += hs.data[b];
        float* nf = noiseFloor.data;
        for (int b = 0; b < kBins; ++b)
            nf[b] = std::min(nf[b], sum[b] / float(kHistory));
    }
    // The newer half becomes the older half of the next frame, giving the overlap; this needs the
    // transform to leave frame's samples intact.
    std::copy(frame.data + kKeep, frame.data + kFrame, frame.data);
    ++frames;
}

void FreqResponse::getMaxFreqResponse(float* dest, int count) const
{
    // A count above 2048 leaves the rest of dest untouched, and a negative one copies nothing.
    const int n = std::clamp(count, 0, kBins);
    std::copy(maxSpectrum.data, maxSpectrum.data + n, dest);
}

void FreqResponse::getNoiseFloorFreqResponse(float* dest, int count) const
{
    const int n = std::clamp(count, 0, kBins);
    std::copy(noiseFloor.data, noiseFloor.data + n, dest);
}
