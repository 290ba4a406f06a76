/*
 * Runs a model's mono kernel() block by block: both process() forms pass run() to
 * processWithFade(), and run() has kernel() fill the work buffer piece by piece, then applies the
 * output gain and afterGain() before any copy to a second output.
 */
#include "dsp/effects/amps/vintage/VintageAmp.h"

VintageAmp::VintageAmp(std::span<const DSPLib::ParamSpec> table, int mode, float outGain)
    : ParamFx(table), m_outGain(outGain), m_mode(mode)
{
    m_work.resizeTo(Vintage::kMaxBlock);
    m_scratchA.resizeTo(Vintage::kMaxBlock);
    m_scratchB.resizeTo(Vintage::kMaxBlock);
}

void VintageAmp::process(const ProcessParam& p)
{
    processWithFade(p, [&] { run(p.ppIn, p.ppOut, p.iSamples, p.iChannels); });
}

void VintageAmp::process(float** in, float** out, int n)
{
    // The channel count of 1 keeps this form from ever writing out[1], even in mode 2.
    processWithFade(in, out, n, 1, [&] { run(in, out, n, 1); });
}

void VintageAmp::run(float** in, float** out, int n, int channels)
{
    if (n <= 0 || !in || !out || !in[0] || !out[0]) return;
    const bool second = m_mode == 2 && channels > 1 && out[1];
    for (int pos = 0; pos < n; pos += Vintage::kMaxBlock) {
        // A call with 10000 samples runs as 4096, 4096 and 1808, so no piece outgrows the work
        // buffer.
        const int m = n - pos < Vintage::kMaxBlock ? n - pos : Vintage::kMaxBlock;
        float* w = m_work.data;
        kernel(in[0] + pos, w, m);
        float* o0 = out[0] + pos;
        // The flag starts false, so a first piece takes the path below, where the default
        // afterGain() sets it.
        if (second && m_plainAfterGain) {
            // Both outputs from the one product, without reading the first back.
            float* o1 = out[1] + pos;
            const lanes::V4 g4 = lanes::splat<lanes::V4>(m_outGain);
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                const lanes::V4 v = lanes::load(w + i) * g4;
                lanes::store(o0 + i, v);
                lanes::store(o1 + i, v);
            }
            for (; i < m; ++i) {
                const float v = w[i] * m_outGain;
                o0[i] = v;
                o1[i] = v;
            }
            continue;
        }
        Vintage::applyGain(w, o0, m, m_outGain);
        // Must come before the copy, or the second output would miss an override's changes.
        afterGain(o0, m);
        if (second) {
            // Four at a time (the compiler keeps this copy scalar: the buffers might overlap).
            float* o1 = out[1] + pos;
            int i = 0;
            for (; i + 4 <= m; i += 4) lanes::store(o1 + i, lanes::load(o0 + i));
            for (; i < m; ++i) o1[i] = o0[i];
        }
    }
}
