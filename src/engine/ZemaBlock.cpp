/*
 * Runs effects made from an id as stages of a serial audio chain, and implements that chain.
 * Control calls and Process share one mutex per block, while the output snapshot has its own
 * atomic flag, so a spectrum reader does not hold up audio. The effect blocks check channel counts
 * and buffer lengths, collect raw channel pointers and hand them to the effect; a refused call
 * returns false. New rates, tempos and channel counts arrive as a record whose change flags steer
 * what reaches the effect. The chain does not own its blocks, so it detaches them before it goes.
 */
#include "engine/ZemaBlock.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/EngineLog.h"

#include "platform/vdsp/vDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace ov::zema {

using audioprocessor::ProcessParam;
using audioprocessor::SystemParam;

namespace {

// A buffer the stage may write past its current length: grown (cleared) when shorter.
void growTo(AutoBuffer& b, int n) {
    // Never shrinks, so a longer buffer keeps its length. Borrowed storage is let go first, so
    // that resizeTo starts from an empty buffer and does not work on memory that belongs to
    // someone else.
    if (b.count >= n) return;
    if (!b.owned) {
        b.data = nullptr;
        b.count = 0;
    }
    b.resizeTo(n);
}

} // namespace

BlockImpl::BlockImpl(const std::string& id, const SystemParam* param)
    : m_id(id), m_snapshot(new float[kSnapshotCapacity]()) {
    OV_ENGINE_LOG(1, "create block of id = %s", id.c_str());
    if (param) {
        const int flags = audioprocessor::changeFlagsFor(*param, systemParam);
        if (flags) {
            systemParam = *param;
            systemParam.changeFlags = flags;
        }
    }
    m_fx = std::make_unique<DSPLib::MultiChannelFx>(id); // lets std::invalid_argument through
    float rate = 44100.0f;
    if (param) {
        rate = float(systemParam.sampleRate);
        if (systemParam.sampleRate == 0) OV_ENGINE_LOG(2, "sample rate = 0");
    }
    // The effect starts in stereo, whatever the record says. The chain's own count arrives later
    // through onSystemParamChanged; until then BlockImpl::Process refuses mono, because the counts
    // must match.
    m_fx->setChannels(2);
    m_fx->setSampleRate(rate);
    m_fx->setBpm(float(audioprocessor::effectiveBpm(systemParam.bpm)));
}

BlockImpl::~BlockImpl() = default;

int BlockImpl::paramCount() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getNumParameters();
}

// Needs m_mutex held by the caller: the setParam overrides already hold it, and a std::mutex
// cannot be locked twice by one thread. The result tells them whether the value was accepted, so
// their own flags follow only accepted values.
bool BlockImpl::setParamLocked(int index, float value) {
    const int n = m_fx->getNumParameters();
    if (index < 0 || index >= n) {
        OV_ENGINE_LOG(2, "try set parameter index %d out of bound (%d)", index, n);
        return false;
    }
    if (std::isnan(value)) return false; // never let NaN into a design
    m_fx->setParameter(index, value);
    return true;
}

void BlockImpl::setParam(int index, float value) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!setParamLocked(index, value)) return;
    // Knob 0 of the tone matcher is a command (value x 1000): 200..202 learn the target from
    // the side buffers, 300 computes the filter without changing where the input comes from.
    if (index == 0 && m_id == "zema.toneMatching") {
        // The bounds sit a little outside the exact values because a float such as 0.2 is not
        // exact once widened to double. Traced: 0.201 turns learning on, 0.3 leaves the flag as it
        // was, and 0.1 turns it off.
        const double v = double(value);
        if (!(v > 0.2999 && v < 0.3001)) m_targetLearning.store(v > 0.1999 && v < 0.2021, std::memory_order_relaxed);
    }
}

float BlockImpl::paramValue(int index) {
    std::lock_guard<std::mutex> g(m_mutex);
    const int n = m_fx->getNumParameters();
    if (index < 0 || index >= n) {
        OV_ENGINE_LOG(2, "try get parameter value of index %d out of bound (%d)", index, n);
        return 0.0f;
    }
    return m_fx->getParameter(index);
}

std::string BlockImpl::paramValueString(int index) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (index < 0 || index >= m_fx->getNumParameters()) {
        OV_ENGINE_LOG(2, "try get param value string, index %d out of bound", index);
        return {};
    }
    return ov::engine::toUtf8(m_fx->getParameterText(index));
}

void BlockImpl::activate() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_fx->powerOn(true);
    // The base call must be qualified: BlockImpl overrides Activate to call activate, so a plain
    // call would come back here and lock the held mutex again. The same goes for deactivate.
    AudioProcessor::Activate();
}

void BlockImpl::deactivate() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_fx->powerOn(false);
    AudioProcessor::Deactivate();
}

void BlockImpl::reset() {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_fx) {
        OV_ENGINE_LOG(2, "m_fx == nullptr");
        return;
    }
    m_fx->reset();
}

// Uses the busy flag instead of m_mutex, so copying does not block Process. The acquire pairs with
// the release in takeSnapshot, which makes samples and length visible together. The result is
// empty until a first snapshot exists.
std::vector<float> BlockImpl::snapshot() {
    while (m_snapshotBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    std::vector<float> v(m_snapshot.get(), m_snapshot.get() + m_snapshotLength);
    m_snapshotBusy.clear(std::memory_order_release);
    return v;
}

// Takes the samples by value because the window is multiplied into them in place. The output gets
// half the input length, but only N / 2 bins are computed, N being the largest power of two that
// fits: 3000 samples give k = 11, N = 2048, 1500 output values and 1024 computed bins.
void BlockImpl::spectrumOf(std::vector<float> samples, AutoBuffer& out) {
    const int L = int(samples.size());
    if (out.count != L / 2) {
        if (!out.owned) {
            out.data = nullptr;
            out.count = 0;
        }
        out.resizeTo(L / 2);
    } else {
        out.clear();
    }
    if (L < 2) return;
    const int k = int(std::floor(std::log2(double(L))));
    const int N = 1 << k;
    std::vector<float> window(size_t(L), 0.0f), re(size_t(N / 2), 0.0f), im(size_t(N / 2), 0.0f);
    vDSP_hann_window(window.data(), vDSP_Length(L), 0);
    vDSP_vmul(samples.data(), 1, window.data(), 1, samples.data(), 1, vDSP_Length(L));
    DSPSplitComplex z{re.data(), im.data()};
    // Packs even samples into re and odd ones into im, the split layout the in-place real
    // transform expects.
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(samples.data()), 2, &z, 1, vDSP_Length(N / 2));
    FFTSetup setup = vDSP_create_fftsetup(vDSP_Length(k), kFFTRadix2);
    if (!setup) return;
    vDSP_fft_zrip(setup, &z, 1, vDSP_Length(k), kFFTDirection_Forward);
    // vDSP's forward real transform returns twice the mathematical values, so dividing by 2N
    // removes both that factor and the growth with length.
    const float scale = 1.0f / float(2 * N);
    vDSP_vsmul(re.data(), 1, &scale, re.data(), 1, vDSP_Length(N / 2));
    vDSP_vsmul(im.data(), 1, &scale, im.data(), 1, vDSP_Length(N / 2));
    vDSP_zvmags(&z, 1, out.data, 1, vDSP_Length(N / 2));
    const float one = 1.0f;
    // The last argument 0 selects the power form, 10 * log10, which fits the squared magnitudes
    // from vDSP_zvmags: 0.01 becomes -20 dB.
    vDSP_vdbcon(out.data, 1, &one, out.data, 1, vDSP_Length(N / 2), 0);
    vDSP_destroy_fftsetup(setup);
}

int BlockImpl::getRealtimeData(int id, void* data, int size) {
    // An empty snapshot falls through to the effect, which then answers for this id. The analysis
    // runs outside m_mutex, so the transform does not delay Process.
    if (id == kSpectrumDataId && data) {
        // The spectrum works on a copy: asking twice gives the same answer.
        std::vector<float> samples = snapshot();
        if (!samples.empty()) {
            spectrumOf(std::move(samples), *static_cast<AutoBuffer*>(data));
            return 0;
        }
    }
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getRealtimeData(id, data, size) ? size : 0;
}
int BlockImpl::realtimeDataSize(int id) {
    if (id == kSpectrumDataId) {
        while (m_snapshotBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        const int n = m_snapshotLength / 2;
        m_snapshotBusy.clear(std::memory_order_release);
        return n;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->realtimeDataSize(id);
}
int BlockImpl::getBinaryData(int id, void* data, int size) {
    std::lock_guard<std::mutex> g(m_mutex);
    // A null buffer or a size below 1 gives 0 without asking the effect. Reads report the full
    // size on success, while setBinaryData reports 1.
    return (data && size > 0 && m_fx->getBinaryData(id, data, size)) ? size : 0;
}
int BlockImpl::getBinaryData(int id, void* data, int size, int channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->getBinaryData(id, data, size, channel)) ? size : 0;
}
int BlockImpl::getBinaryDataSize(int id) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getBinaryDataSize(id);
}
int BlockImpl::getBinaryDataSize(int id, int channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fx->getBinaryDataSize(id, channel);
}
int BlockImpl::setBinaryData(int id, void* data, int size) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->setBinaryData(id, data, size)) ? 1 : 0;
}
int BlockImpl::setBinaryData(int id, void* data, int size, int channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    return (data && size > 0 && m_fx->setBinaryData(id, data, size, channel)) ? 1 : 0;
}

void BlockImpl::takeSnapshot(const AutoBuffer& out0) {
    // A reader holds the snapshot: skip this one rather than wait on the audio thread.
    if (m_snapshotBusy.test_and_set(std::memory_order_acquire)) return;
    // A changed length clears the whole store, so no samples of a longer block stay behind a
    // shorter one. The length must be set before the flag is released, or a reader could pair new
    // samples with the old length.
    const int n = std::clamp(out0.count, 0, kSnapshotCapacity);
    if (n != m_snapshotLength) std::memset(m_snapshot.get(), 0, sizeof(float) * size_t(kSnapshotCapacity));
    if (n > 0 && out0.data) std::memcpy(m_snapshot.get(), out0.data, sizeof(float) * size_t(n));
    m_snapshotLength = n;
    m_snapshotBusy.clear(std::memory_order_release);
}

bool BlockImpl::Process(ProcessParam* p) {
    if (!p || !p->in || !p->out) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    const int ch = p->channels;
    // The range check comes before the pointer arrays are filled, because they hold two entries. A
    // count that differs from the effect's is refused, not corrected; changing it belongs to
    // onSystemParamChanged.
    if (ch < 1 || ch > 2 || m_fx->channels() != ch) return false;
    const int n = p->in[0].count;
    const bool learning = m_targetLearning.load(std::memory_order_relaxed);
    float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    float* side[2] = {nullptr, nullptr};
    for (int c = 0; c < ch; ++c) {
        if (p->in[c].count < n || p->out[c].count < n) return false;
        in[c] = p->in[c].data;
        out[c] = p->out[c].data;
        // A side buffer that is too short stays null. While learning, a usable side buffer
        // replaces the main input on its channel; without one the main input stays in place.
        if (p->groupInput && p->groupInput[c].count >= n) side[c] = p->groupInput[c].data;
        if (learning && side[c]) in[c] = side[c];
    }
    IFxCommon::ProcessParam d;
    d.iChannels = ch;
    d.iSamples = n;
    d.ppIn = in;
    d.ppOut = out;
    d.ppAux = p->groupInput ? side : nullptr;
    m_fx->process(d);
    // The counter is compared before it is raised: ten blocks see 0 to 9, the eleventh sees 10,
    // takes the snapshot and starts over.
    if (m_blockCounter++ > 9) {
        takeSnapshot(p->out[0]);
        m_blockCounter = 0;
    }
    return true;
}

void BlockImpl::adoptLocked(const SystemParam& p, int channels) {
    // The record is stored even when no flag is set. Rate and tempo follow the flags alone, so the
    // sender must set them, whereas the channel count is compared with the effect's own and
    // limited to 2.
    systemParam = p;
    if (!m_fx) {
        OV_ENGINE_LOG(2, "m_fx is nullptr");
        return;
    }
    if (channels > 0 && channels != m_fx->channels()) m_fx->setChannels(std::min(channels, 2));
    if (p.changeFlags & audioprocessor::kSampleRateChanged) m_fx->setSampleRate(float(p.sampleRate));
    if (p.changeFlags & audioprocessor::kTempoChanged) m_fx->setBpm(float(audioprocessor::effectiveBpm(p.bpm)));
}

void BlockImpl::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<std::mutex> g(m_mutex);
    adoptLocked(p, p.inputChannels);
}

bool GuitarModelingImpl::Process(ProcessParam* p) {
    if (!p || !p->in || !p->out) return false;
    const int n = p->in[0].count;
    float peak = 0.0f;
    // Measured before the lock and the channel check, so the meter follows the input even when the
    // block is then refused. Only the first channel counts: 0.2, -0.7 and 0.5 give 0.7.
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::fabs(p->in[0].data[i]));
    m_inputPeak.store(peak, std::memory_order_relaxed);
    const int ch = p->channels;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The holder takes only its own channel count; a mismatch is answered like the plain block.
        if (ch < 1 || ch > 2 || m_fx->channels() != ch) return false;
        float* in[2] = {nullptr, nullptr};
        float* out[2] = {nullptr, nullptr};
        for (int c = 0; c < ch; ++c) {
            if (p->in[c].count < n || p->out[c].count < n) return false;
            in[c] = p->in[c].data;
            out[c] = p->out[c].data;
        }
        IFxCommon::ProcessParam d;
        d.iChannels = ch;
        d.iSamples = n;
        d.ppIn = in;
        d.ppOut = out;
        m_fx->process(d);
    }
    if (ch == 1 && p->outputChannels == 2) audioprocessor::copyBuffer(p->out[1], p->out[0]);
    return true;
}

OutputGainImpl::OutputGainImpl(const std::string& id, const SystemParam* param)
    : BlockImpl(id, param), m_downmix(new float[audioprocessor::kMaxBlock]()) {}

bool OutputGainImpl::Process(ProcessParam* p) {
    if (!p || !p->in || !p->out) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    const int ch = m_fx->channels();
    // The effect is matched against outputChannels, not channels as in the base class. The two may
    // differ, which the fold to mono below handles.
    if (ch != p->outputChannels) return false;
    const int n = p->in[0].count;
    if (p->channels == 2 && ch == 1) {
        if (p->in[1].count < n || p->out[0].count < n) return false;
        // The mean of both inputs, in chunks of the largest block so that nothing allocates.
        int done = 0;
        // A do loop, so an empty block still reaches the effect once with zero samples. For n =
        // kMaxBlock + 100 it runs twice, with kMaxBlock and then 100 samples; inputs of 0.6 and
        // 0.2 mix to 0.4.
        do {
            const int m = std::min(n - done, audioprocessor::kMaxBlock);
            float* mix = m_downmix.get();
            for (int i = 0; i < m; ++i) mix[i] = (p->in[0].data[done + i] + p->in[1].data[done + i]) * 0.5f;
            float* in[1] = {mix};
            float* out[1] = {p->out[0].data + done};
            IFxCommon::ProcessParam d;
            d.iChannels = 1;
            d.iSamples = m;
            d.ppIn = in;
            d.ppOut = out;
            m_fx->process(d);
            done += m;
        } while (done < n);
        return true;
    }
    float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    for (int c = 0; c < ch; ++c) {
        // A mono signal feeding a stereo output block plays on both sides.
        const AutoBuffer& src = (c < p->channels && p->in[c].count >= n) ? p->in[c] : p->in[0];
        if (p->out[c].count < n) return false;
        in[c] = src.data;
        out[c] = p->out[c].data;
    }
    IFxCommon::ProcessParam d;
    d.iChannels = ch;
    d.iSamples = n;
    d.ppIn = in;
    d.ppOut = out;
    m_fx->process(d);
    return true;
}

void OutputGainImpl::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<std::mutex> g(m_mutex);
    adoptLocked(p, p.outputChannels);
}

void DelayStageImpl::setParam(int index, float value) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!setParamLocked(index, value)) return;
    // Once the engine is asked for its second output the stage keeps handing it one.
    if (index == 12 && value != 0.0f) m_stereoOut.store(true, std::memory_order_relaxed);
}

bool DelayStageImpl::Process(ProcessParam* p) {
    if (!p || !p->in || !p->out) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    const int ch = p->channels;
    if (ch < 1 || ch > 2 || m_fx->channels() != ch || !IsActive()) return false;
    const int n = p->in[0].count;
    float* in[2] = {nullptr, nullptr};
    float* side[2] = {nullptr, nullptr};
    float* out[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int c = 0; c < ch; ++c) {
        if (p->in[c].count < n || p->out[c].count < n) return false;
        in[c] = p->in[c].data;
        if (p->groupInput && p->groupInput[c].count >= n) side[c] = p->groupInput[c].data;
        out[c] = p->out[c].data;
    }
    if (m_stereoOut.load(std::memory_order_relaxed)) {
        // The second output follows the first ch buffers: c is 1 for mono, 2 and 3 for stereo, so
        // p->out needs 2 * ch entries. The pointer is taken after growTo, which may move the
        // storage, and clearing leaves a channel the effect does not write silent rather than
        // stale.
        for (int c = ch == 1 ? 1 : 2; c < 2 * ch; ++c) {
            growTo(p->out[c], n);
            p->out[c].clear();
            out[c] = p->out[c].data;
        }
    }
    IFxCommon::ProcessParam d;
    d.iChannels = ch;
    d.iSamples = n;
    d.ppIn = in;
    d.ppOut = out;
    d.ppAux = p->groupInput ? side : nullptr;
    m_fx->process(d);
    return true;
}

bool ToneStageImpl::Process(ProcessParam* p) {
    if (!p || !p->in || !p->out) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    const int ch = p->channels;
    if (ch < 1 || ch > 2 || m_fx->channels() != ch || !IsActive()) return false;
    const int n = p->in[0].count;
    // Filled below from p->in, which must hold 2 * ch entries. In stereo a missing input 2 falls
    // back to 0 and a missing 3 to 1, through c % ch.
    float* in[4] = {nullptr, nullptr, nullptr, nullptr};
    float* side[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    for (int c = 0; c < ch; ++c) {
        if (p->in[c].count < n || p->out[c].count < n) return false;
        out[c] = p->out[c].data;
        if (p->groupInput && p->groupInput[c].count >= n) side[c] = p->groupInput[c].data;
    }
    // Inputs ch..2ch-1 carry a delay stage's second output; without one they repeat the first.
    for (int c = 0; c < 2 * ch; ++c)
        in[c] = (p->in[c].count >= n && p->in[c].data) ? p->in[c].data : p->in[c % ch].data;
    IFxCommon::ProcessParam d;
    d.iChannels = ch;
    d.iSamples = n;
    d.ppIn = in;
    d.ppOut = out;
    d.ppAux = p->groupInput ? side : nullptr;
    m_fx->process(d);
    return true;
}

VolumeAdjustImpl& VolumeAdjustImpl::shared(int gainDb) {
    static VolumeAdjustImpl* stage = new VolumeAdjustImpl(gainDb); // shared by every chain, never deleted
    return *stage;
}

bool VolumeAdjustImpl::Process(ProcessParam* p) {
    if (!p || !p->in) return false;
    // Decibels to amplitude factor: 20 dB gives 10, -6 dB about 0.5. Each input buffer is scaled
    // in place over its own length.
    const float g = std::pow(10.0f, float(m_gainDb) / 20.0f);
    for (int c = 0; c < p->channels; ++c) {
        AutoBuffer& b = p->in[c];
        for (int i = 0; i < b.count; ++i) b.data[i] *= g;
    }
    return false; // nothing written: the next stage reads the scaled input
}

} // namespace ov::zema

namespace ov::zema {

SigPathImpl::SigPathImpl() {
    ownsItems = false;
    Activate();
}

SigPathImpl::~SigPathImpl() {
    ownsItems = false;
    while (size() > 0) Remove(0);
}

// Null for the shared level stage, which is a processor but no IBlock, so code that walks the
// chain must expect gaps.
IBlock* SigPathImpl::getBlock(int index) { return dynamic_cast<IBlock*>(at(index)); }

void SigPathImpl::addBlock(IBlock* block, int index) {
    // IBlock and AudioProcessor are unrelated bases, so dynamic_cast has to cross between them
    // through the concrete object. A null block fails the cast too and is logged.
    auto* p = dynamic_cast<audioprocessor::AudioProcessor*>(block);
    if (!p) {
        OV_ENGINE_LOG(2, "SigPathImpl::addBlock error, block is not a processor");
        return;
    }
    Insert(index, p); // brings the block up to the chain's parameters; refuses a bad index
}

void SigPathImpl::removeBlock(int index) { Remove(index); }

std::string SigPathImpl::getBlockName(int index) {
    if (index < 0 || index >= blockCount()) {
        OV_ENGINE_LOG(2, "index > count");
        return {};
    }
    audioprocessor::AudioProcessor* p = at(index);
    return p ? p->name() : std::string();
}

void SigPathImpl::addVolumeAdjust(int gainDb) {
    // Finding the stage by name ends the call, so a second request with another gain changes
    // nothing.
    for (int i = blockCount() - 1; i >= 0; --i) {
        audioprocessor::AudioProcessor* p = at(i);
        if (p && p->name() == "VolumeAdjustImpl") return;
    }
    PushBack(&VolumeAdjustImpl::shared(gainDb));
}

void SigPathImpl::removeVolumeAdjust() {
    for (int i = blockCount() - 1; i >= 0; --i) {
        audioprocessor::AudioProcessor* p = at(i);
        if (p && p->name() == "VolumeAdjustImpl") {
            // Detaches the stage from this chain only; the shared object lives on for others.
            Remove(i);
            return;
        }
    }
}

} // namespace ov::zema
