/*
 * Builds the engine's serial chain once, then runs host blocks through it. Process cleans the
 * input and feeds the tuner, then either writes silence or runs the chain and lowers its output.
 * Sample rate, channel counts and tempo live in atomics. Their updates are serialised by
 * m_paramMutex and reach the chain with flags worked out against the chain's own record. Process
 * takes no lock itself, so a block may run while a setting is being changed.
 */
#include "sigpath/manager/AudioProcessorManager.h"
#include "dsp/framework/SampleGuard.h"

#include "app/Log.h"
#include "app/ZemaZa2Helper.h"
#include "engine/EngineLog.h"
#include "model/BlockModel.h"
#include "sigpath/manager/LivePathSetup.h"

#include <cmath>
#include <cstring>

namespace ov::zema {

using audioprocessor::ProcessParam;
using audioprocessor::SystemParam;

namespace {

// Stands in until a pitch detector is installed: reads nothing.
class SilentTuner : public ITuner {
public:
    void setSampleRate(float) override {}
    void setA4Freq(float) override {}
    void process(float**, float**, int) override {}
    float getParameter(int) override { return 0.0f; }
    std::wstring getParameterText(int) override { return {}; }
};

// Never returns null: an empty factory, or one that returns null, gives the silent tuner. The
// tuner calls below therefore need no null check.
ITuner* makeTuner() {
    if (AudioProcessorManagerImpl::tunerFactory)
        if (ITuner* t = AudioProcessorManagerImpl::tunerFactory()) return t;
    return new SilentTuner();
}

// Turns NaN into 40 BPM, so two missing tempos compare equal in setGlobalSystemParam, which plain
// NaN values never would.
double tempoOf(double bpm) { return std::isnan(bpm) ? 40.0 : audioprocessor::effectiveBpm(bpm); }

} // namespace

// The real tuner by default; tests may install a double.
std::function<ITuner*()> AudioProcessorManagerImpl::tunerFactory = &ITuner::create;

// The assignment inside the initialiser works because m_tunerDevice is declared before m_tuner.
// Declared after it, its nullptr default would overwrite the pointer.
AudioProcessorManagerImpl::AudioProcessorManagerImpl(float sampleRate) : m_tuner(m_tunerDevice = makeTuner()) {
    // The live signal path with its catalogue, global EQ, settings and preset loader.
    m_live = std::make_unique<LivePath>();

    m_tuner.a4Freq.store(440.0f);
    // Converting NaN or infinity to int is undefined in C++, so a non-finite rate is stored as 0.
    const int rate = std::isfinite(sampleRate) ? int(sampleRate) : 0;
    m_sampleRate.store(rate);
    m_reserved = 0;
    m_inputChannels.store(2);
    m_outputChannels.store(2);
    m_changeFlags = 32;
    m_bpm.store(120.0);
    m_dawBpm.store(0.0);
    BlockModel::_initSampleRate = sampleRate;

    // Taken after the stores above, so the three fixed blocks are built with the rate, channel
    // counts and tempo just set.
    const SystemParam own = systemParam();
    m_input = std::make_unique<BlockImpl>("ZA2.AutoGain", &own);
    m_guitarModeling = std::make_unique<GuitarModelingImpl>("ZA2.GuitarModeling", &own);
    m_output = std::make_unique<OutputGainImpl>("ZA2.AutoGain", &own);

    OVLOG(1, "setup audio processing");
    {
        ScopeLogger scope(__FILE__, __LINE__, "setupAudioProcessing");
        m_input->activate();
        // The order of the PushBack calls is the order of the signal: input level, guitar
        // modelling, live path, output level.
        m_mainChain.PushBack(m_input.get());
        m_guitarModeling->activate();
        m_mainChain.PushBack(m_guitarModeling.get());
        m_mainChain.PushBack(m_live->processor());
        m_output->activate();
        m_mainChain.PushBack(m_output.get());
        m_mainChain.Activate();
    }

    OVLOG(4, "check if need to restore factory preset");
    restoreFactoryPresetUpgrade();

    m_tuner.onSystemParamChanged(own);
    // Zero means the chain's record already agrees with these values, and nothing is sent.
    const int flags = audioprocessor::changeFlagsFor(own, m_mainChain.systemParam);
    if (flags) {
        SystemParam s = own;
        s.changeFlags = flags;
        m_mainChain.onSystemParamChanged(s);
    }

    m_tuner.Deactivate();
    m_tuner.a4Freq.store(440.0f);
    m_tunerDevice->setA4Freq(440.0f);
    m_tuner.mute.store(false);
}

// The chain is emptied from the back while the blocks and the live path still exist. Their
// unique_ptr members release them afterwards.
AudioProcessorManagerImpl::~AudioProcessorManagerImpl() {
    // The main chain only refers to its children.
    m_mainChain.ownsItems = false;
    while (m_mainChain.size() > 0) m_mainChain.Remove(int(m_mainChain.size()) - 1);
}

IRuvoSigPath* AudioProcessorManagerImpl::ruvoSigPath() { return m_live ? m_live->sigPath() : nullptr; }

audioprocessor::AudioProcessor* AudioProcessorManagerImpl::liveProcessor() {
    return m_live ? m_live->processor() : nullptr;
}

SystemParam AudioProcessorManagerImpl::systemParam() const {
    SystemParam s;
    s.sampleRate = m_sampleRate.load();
    s.bufferSize = m_reserved;
    s.inputChannels = m_inputChannels.load();
    s.outputChannels = m_outputChannels.load();
    s.changeFlags = m_changeFlags;
    s.bpm = m_bpm.load();
    return s;
}

// The lock covers both the comparison and the update, so two callers cannot mix their values.
// Tempos are compared after tempoOf, so a stored 40 and an incoming NaN count as the same.
void AudioProcessorManagerImpl::setGlobalSystemParam(const SystemParam& n) {
    std::lock_guard<std::mutex> g(m_paramMutex);
    if (n.sampleRate == m_sampleRate.load() && n.inputChannels == m_inputChannels.load() &&
        n.outputChannels == m_outputChannels.load() && tempoOf(n.bpm) == tempoOf(m_bpm.load()))
        return;
    BlockModel::_initSampleRate = float(n.sampleRate);
    m_sampleRate.store(n.sampleRate);
    m_inputChannels.store(n.inputChannels);
    m_outputChannels.store(n.outputChannels);
    m_bpm.store(tempoOf(n.bpm));

    m_tuner.onSystemParamChanged(n);

    const int flags = audioprocessor::changeFlagsFor(n, m_mainChain.systemParam);
    if (!flags) return;
    SystemParam s = n;
    s.changeFlags = flags;
    m_mainChain.onSystemParamChanged(s);
}

// Takes m_paramMutex, which is not recursive, so a caller must not already hold it.
bool AudioProcessorManagerImpl::setBpm(double bpm) {
    std::lock_guard<std::mutex> g(m_paramMutex);
    m_bpm.store(tempoOf(bpm));
    SystemParam s = systemParam();
    // The tempo flag is set even when the chain's record already has this tempo, so a call here is
    // passed on to the chain without exception.
    s.changeFlags = (audioprocessor::changeFlagsFor(s, m_mainChain.systemParam) & ~audioprocessor::kTempoChanged) |
                    audioprocessor::kTempoChanged;
    m_mainChain.onSystemParamChanged(s);
    return true;
}

bool AudioProcessorManagerImpl::setBpmFromDaw(double bpm) {
    const double last = m_dawBpm.load();
    // A host without a tempo reports the same "nothing" every block: no change either.
    if (bpm == last || (std::isnan(bpm) && std::isnan(last))) return false;
    // Keeps the host's raw value for the next comparison, while setBpm stores the usable one.
    // After a NaN, getDawBpm gives NaN and getBpm works from 40.
    m_dawBpm.store(bpm);
    setBpm(bpm);
    return true;
}

double AudioProcessorManagerImpl::getBpm() { return tempoOf(m_bpm.load()); }

// Returns true with the buffers untouched while the engine is inactive, and false when the block
// or its buffer arrays are missing.
bool AudioProcessorManagerImpl::Process(ProcessParam* p) {
    if (!m_active.load(std::memory_order_acquire)) return true;
    if (!p || !p->in || !p->out) return false;
    // The input stage: a non-finite host sample becomes silence before anything hears it.
    for (int c = 0; c < p->channels; ++c) {
        AutoBuffer& b = p->in[c];
        if (b.data) DSPLib::scrubSamples(b.data, b.count);
    }
    // Runs ahead of the chain, so the tuner gets the cleaned input and not the processed sound.
    m_tuner.Process(p);
    // Silence is written and the chain is skipped for this block. With the tuner on but unmuted,
    // the sound carries on through the chain.
    if (m_tuner.IsActive() && m_tuner.mute.load()) {
        for (int c = 0; c < p->outputChannels; ++c)
            if (p->out[c].data && p->out[c].count > 0)
                std::memset(p->out[c].data, 0, sizeof(float) * size_t(p->out[c].count));
        return true;
    }
    const bool result = m_mainChain.Process(p);
    // 10^-0.6 is about 0.251, or -12 dB: a sample of 1.0 leaves as about 0.251. The cut is applied
    // whatever the chain returned.
    const float gain = std::pow(10.0f, -0.6f);
    for (int c = 0; c < p->outputChannels; ++c) {
        AutoBuffer& b = p->out[c];
        if (!b.data) continue;
        for (int i = 0; i < b.count; ++i) b.data[i] *= gain;
    }
    return result;
}

// Switching on sets the mute again, even if it was toggled off during an earlier use.
void AudioProcessorManagerImpl::tunerOn() {
    m_tuner.Activate();
    m_tuner.mute.store(true);
}

void AudioProcessorManagerImpl::tunerOff() {
    m_tuner.Deactivate();
    m_tuner.mute.store(false);
}

void AudioProcessorManagerImpl::tunerToggleMuteOutput() { m_tuner.mute.store(!m_tuner.mute.load()); }

// The value goes to both places: the device gets it for detection, and tunerGetA4Freq reads the
// model's copy.
void AudioProcessorManagerImpl::tunerSetA4Freq(float hz) {
    m_tunerDevice->setA4Freq(hz);
    m_tuner.a4Freq.store(hz);
}

// Zero also stands for a tuner that is off, so callers need isTunerOn to tell that from a reading
// of zero.
float AudioProcessorManagerImpl::tunerGetCent() { return m_tuner.IsActive() ? m_tuner.cent() : 0.0f; }

std::string AudioProcessorManagerImpl::tunerGetKey() {
    return m_tuner.IsActive() ? ov::engine::toUtf8(m_tuner.noteText()) : std::string();
}

} // namespace ov::zema
