/*
 * Runs each audio block through the live chain and then the global equaliser, and serves spectrum,
 * automation and MIDI requests beside that. Process now and then copies the first output channel
 * into a fixed buffer, and getSpectrum works on a snapshot of it; an atomic flag guards the
 * samples, and the audio side never waits for it. The automation and MIDI methods walk the effects
 * in grapher order and ask each one's own map which parameter an id or controller drives. The
 * constructor must give the grapher the chain first, because those walks go through it.
 */
#include "engine/RuvoSoundFlowModel.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "platform/vdsp/vDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

using namespace ov::audioprocessor;

// Blocks since the last analysis copy, up to 10. Being static, it is shared by all models.
std::atomic<int> RuvoSoundFlowModel::fft_count{0};

RuvoSoundFlowModel::RuvoSoundFlowModel() : m_analysis(new float[kMaxAnalysisLength]()) {
    grapher->SetProcessorGroup(chain);
    Activate();
    if (!m_descriptorManager) m_descriptorManager = std::make_unique<FxDescriptorManager>();
    initFxDescriptors(m_descriptorManager.get());

    // The catalogue has to be filled before this lookup.
    IFxDescriptor* eqDescriptor = m_descriptorManager->getFxProvider("ZA2.EQ4");
    try {
        auto dsp = std::make_unique<DSPLib::MultiChannelFx>("ZA2.EQ4");
        dsp->setChannels(2);
        dsp->powerOn(true);
        // The equaliser takes over the DSP object here; release() ends this scope's ownership.
        m_globalEQ = std::make_shared<GlobalEQ>(eqDescriptor, dsp.release());
        m_globalEQ->Activate(false);
    } catch (const std::exception& e) {
        // Without the equaliser the chain still runs; the output is just not equalised.
        OV_ENGINE_LOG(2, "RuvoSoundFlowModel::RuvoSoundFlowModel error, global EQ: %s", e.what());
    }

    m_chain.Activate();
    // The order is the signal order: the equaliser comes last and so works on the finished mix of
    // the live chain.
    if (chain) m_chain.PushBack(chain);
    if (m_globalEQ) m_chain.PushBack(m_globalEQ.get());
}

RuvoSoundFlowModel::~RuvoSoundFlowModel() {
    // The children belong to the signal path and to this model, not to the chain.
    m_chain.ownsItems = false;
    while (m_chain.size() > 0) m_chain.Remove(0);
    // The effects refer to the catalogue's descriptors: take them down while those live.
    grapher->SetProcessorGroup(nullptr);
    // The base destructor would clear the effects too, but it runs only after this class's
    // members, the catalogue among them, are gone. Its own call then finds an empty chain.
    clearFxs(false);
    m_globalEQ.reset();
}

void RuvoSoundFlowModel::Activate() { AudioProcessor::Activate(); }
void RuvoSoundFlowModel::Deactivate() { AudioProcessor::Deactivate(); }

// Compares the new settings with those the inner chain holds and forwards them only if something
// differs. The flags passed on are the ones computed here, not those that came in with s.
void RuvoSoundFlowModel::onSystemParamChanged(const SystemParam& s) {
    systemParam = s;
    int flags = changeFlagsFor(s, m_chain.systemParam);
    if (!flags) return;
    SystemParam copy = s;
    copy.changeFlags = flags;
    m_chain.onSystemParamChanged(copy);
}

// Doubles from 2 until n fits: 480 gives 512, 512 stays 512, 1 gives 2. The last doubling starts
// from 8192, so 20000 gives 16384, the size of the buffer.
int RuvoSoundFlowModel::analysisLengthFor(int n) {
    int len = 2;
    while (len <= 8192 && len < n) len *= 2;
    return len;
}

bool RuvoSoundFlowModel::Process(ProcessParam* p) {
    if (!p || !p->in || !p->out) return false;
    // While inactive, the input passes straight to both outputs and no analysis copy is made.
    if (!IsActive()) {
        p->channels = 2;
        copyBuffer(p->out[0], p->in[0]);
        copyBuffer(p->out[1], p->in[1]);
        return true;
    }
    // The qualified name calls the group's own Process without virtual dispatch, so an override in
    // a derived group would not run here.
    const bool result = m_chain.AudioProcessorGroup::Process(p);

    const int n = p->out[0].count;
    bool copy = false;
    // A new block length forces a copy at once, since it may change the analysis length. With a
    // steady length every tenth block is copied: a copy sets the counter to 1, nine blocks raise
    // it to 10, and the next one copies again.
    if (n != m_lastBlockLength) {
        m_lastBlockLength = n;
        copy = true;
    } else if (fft_count.load(std::memory_order_relaxed) >= 10) {
        copy = true;
    } else {
        fft_count.fetch_add(1, std::memory_order_relaxed);
    }
    if (copy) makeAnalysisCopy(p->out[0], n);
    return result;
}

void RuvoSoundFlowModel::makeAnalysisCopy(const AutoBuffer& out, int n) {
    // A reader holds the samples: try again on the next block rather than wait.
    if (m_analysisBusy.test_and_set(std::memory_order_acquire)) {
        // No real block has length -1, so the next one counts as a length change and tries again.
        m_lastBlockLength = -1;
        return;
    }
    const int len = analysisLengthFor(n);
    // Clears the whole analysis length first, so the tail beyond a short block is silence and not
    // old samples: 480 samples in a length of 512 leave 32 zeros. A block above the maximum is cut
    // to its first 16384 samples.
    std::memset(m_analysis.get(), 0, sizeof(float) * size_t(len));
    const int count = std::min({n, len, out.count});
    if (count > 0 && out.data) std::memcpy(m_analysis.get(), out.data, sizeof(float) * size_t(count));
    m_analysisLength.store(len, std::memory_order_release);
    m_analysisBusy.clear(std::memory_order_release);
    fft_count.store(1, std::memory_order_relaxed);
}

// Waits for the flag by yielding, and holds it only while copying so that few audio blocks miss
// their copy. Before the first copy the length is 0 and the result is empty.
std::vector<float> RuvoSoundFlowModel::analysisSnapshot() {
    while (m_analysisBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    const int len = m_analysisLength.load(std::memory_order_acquire);
    std::vector<float> v(m_analysis.get(), m_analysis.get() + len);
    m_analysisBusy.clear(std::memory_order_release);
    return v;
}

// Windows the snapshot, transforms it and returns the power of each bin in dB. The snapshot is
// taken before the mutex and the flag is free again by then, so a slow transform does not keep the
// audio thread from copying.
std::vector<float> RuvoSoundFlowModel::getSpectrum() {
    std::vector<float> samples = analysisSnapshot();
    const int N = int(samples.size());
    if (N < 1) return {};
    std::lock_guard<std::mutex> g(m_spectrumMutex);
    // The analysis length is a power of two, so c equals N: 512 samples give log2n 9 and 256
    // result values.
    const int log2n = int(std::floor(std::log2(double(N))));
    const int c = 1 << log2n;
    // The window and work arrays depend only on the length and are rebuilt just when it changes.
    if (N != m_windowLength) {
        m_real.assign(size_t(std::max(1, c / 2)), 0.0f);
        m_imag.assign(size_t(std::max(1, c / 2)), 0.0f);
        m_window.assign(size_t(N), 0.0f);
        vDSP_hann_window(m_window.data(), vDSP_Length(N), 0);
        m_windowLength = N;
    }
    std::vector<float> result(size_t(N / 2), 0.0f);
    vDSP_vmul(samples.data(), 1, m_window.data(), 1, samples.data(), 1, vDSP_Length(N));
    DSPSplitComplex z{m_real.data(), m_imag.data()};
    // Packs even samples into the real half and odd samples into the imaginary half, the layout
    // the in-place real transform expects.
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(samples.data()), 2, &z, 1, vDSP_Length(c / 2));
    FFTSetup setup = vDSP_create_fftsetup(vDSP_Length(log2n), kFFTRadix2);
    if (!setup) return {};
    // The packed result keeps the Nyquist term in the imaginary part of bin 0, so the first output
    // value combines DC and Nyquist power.
    vDSP_fft_zrip(setup, &z, 1, vDSP_Length(log2n), kFFTDirection_Forward);
    // The forward real transform returns twice the mathematical value, so the factor removes that
    // 2 along with the length: 1/1024 for 512 samples.
    const float scale = 1.0f / float(2 * c);
    vDSP_vsmul(m_real.data(), 1, &scale, m_real.data(), 1, vDSP_Length(c / 2));
    vDSP_vsmul(m_imag.data(), 1, &scale, m_imag.data(), 1, vDSP_Length(c / 2));
    vDSP_zvmags(&z, 1, result.data(), 1, vDSP_Length(c / 2));
    const float one = 1.0f;
    // The last argument, 0, marks the input as power, giving 10 * log10 against a reference of 1:
    // a power of 0.01 becomes -20 dB.
    vDSP_vdbcon(result.data(), 1, &one, result.data(), 1, vDSP_Length(c / 2), 0);
    vDSP_destroy_fftsetup(setup);
    return result;
}

// Reaches only the middle effects of the first splitter in the chain, and holds their mutex
// throughout so the list cannot change under the loop.
void RuvoSoundFlowModel::onSystemParamChangedForMiddleFx(const SystemParam& s) {
    if (!chain) return;
    for (size_t i = 0; i < chain->size(); ++i) {
        AudioProcessor* child = chain->at(int(i));
        if (!child || !child->isSplitter()) continue;
        auto* splitter = dynamic_cast<ov::Splitter*>(child);
        if (!splitter) continue;
        std::lock_guard<std::mutex> g(splitter->middleFxGroup.mutex);
        for (auto& fx : splitter->middleFxGroup.fxs)
            if (fx) fx->onSystemParamChanged(s);
        return;
    }
}

namespace {

// Null for a null processor and for one without a MIDI map; the walks below skip both.
ICFxMidi* midiOf(AudioProcessor* p) { return p ? dynamic_cast<ICFxMidi*>(p) : nullptr; }

bool sameIndex(const ov::FxIndex& a, const ov::FxIndex& b) {
    return a.group == b.group && a.channel == b.channel && a.index == b.index;
}

} // namespace

// Takes the first processor whose map knows the id and returns its current value, with power as 1
// or 0. An id bound nowhere gives 0.
float RuvoSoundFlowModel::getFirstAutomationValue(int id) {
    float result = 0.0f;
    ForEachProcessor([&](const ov::FxIndex&, AudioProcessor* p, bool& stop) {
        ICFxMidi* map = midiOf(p);
        if (!map) return;
        const int P = map->getParamIndexByAutomation(id);
        if (P == -1) return;
        stop = true;
        if (auto* s = dynamic_cast<ov::Splitter*>(p)) {
            if (P == ICFxMidi::POWER_PARAM_INDEX) { result = s->IsActive() ? 1.0f : 0.0f; return; }
            float v = s->getParameter(P);
            // Parameters 0 and 1 of a splitter are choices stored in tiny steps, spread here over
            // 0 to 1: 0.001 becomes 0.5 and 0.002 becomes 1.
            if (P == 0 || P == 1) v = v < 0.0005f ? 0.0f : (v < 0.0015f ? 0.5f : 1.0f);
            result = v;
        } else if (auto* m = dynamic_cast<ov::Mixer*>(p)) {
            result = P == ICFxMidi::POWER_PARAM_INDEX ? (m->IsActive() ? 1.0f : 0.0f) : m->getParameter(P);
        } else if (auto* d = dynamic_cast<CFxMidiDeco*>(p)) {
            // Parameter 6 is read from the wrapped effect itself, not through the wrapper.
            if (P == 6) result = d->wrapped()->getParamByAutomation(6);
            else if (P == ICFxMidi::POWER_PARAM_INDEX) result = d->IsActive() ? 1.0f : 0.0f;
            else result = d->getParameter(P);
        }
    });
    return result;
}

std::wstring RuvoSoundFlowModel::getParameterNameIfFoundAutomation(int id) {
    std::wstring result;
    ForEachProcessor([&](const ov::FxIndex&, AudioProcessor* p, bool& stop) {
        ICFxMidi* map = midiOf(p);
        if (!map) return;
        const int P = map->getParamIndexByAutomation(id);
        if (P == -1) return;
        stop = true;
        // The qualified call takes the name from CFx itself, past any override. An id bound
        // nowhere leaves the name empty.
        if (auto* s = dynamic_cast<ov::Splitter*>(p)) result = s->asFx()->CFx::getParameterName(P);
        else if (auto* m = dynamic_cast<ov::Mixer*>(p)) result = m->asFx()->CFx::getParameterName(P);
        else if (auto* d = dynamic_cast<CFxMidiDeco*>(p)) result = d->getParameterName(P);
    });
    return result;
}

// Gives the id bound to one parameter of the effect at target, or -1 if there is no such effect,
// it has no map or the parameter is unbound.
int RuvoSoundFlowModel::getAutomationIfFound(const ov::FxIndex& target, int param) {
    int result = -1;
    ForEachProcessor([&](const ov::FxIndex& at, AudioProcessor* p, bool& stop) {
        ICFxMidi* map = midiOf(p);
        if (!map || !sameIndex(at, target)) return;
        result = map->getFirstAutomationByIndex(param);
        stop = true;
    });
    return result;
}

bool RuvoSoundFlowModel::isAutomationSet(int id) {
    // -1 means "none" in these maps, so it can never count as a set id.
    if (id == -1) return false;
    bool found = false;
    ForEachProcessor([&](const ov::FxIndex&, AudioProcessor* p, bool& stop) {
        ICFxMidi* map = midiOf(p);
        if (map && map->getParamIndexByAutomation(id) != -1) found = stop = true;
    });
    return found;
}

// Binds id to a parameter of the target effect, and fails if the id is out of range, the target
// has no map or the id already drives something else. Binding the same pair again succeeds.
bool RuvoSoundFlowModel::checkAndSetAutomation(int id, const ov::FxIndex& target, int param) {
    if (id < 0 || id >= ICFxMidi::kAutomationSlots) return false;
    ICFxMidi* targetMap = nullptr;
    bool conflict = false;
    ForEachProcessor([&](const ov::FxIndex& at, AudioProcessor* p, bool& stop) {
        ICFxMidi* map = midiOf(p);
        if (!map) return;
        const bool isTarget = sameIndex(at, target);
        const int P = map->getParamIndexByAutomation(id);
        if (P != -1) {
            if (isTarget) targetMap = map;
            // The id may already be in use only by this very parameter; another parameter of the
            // same effect is a conflict too.
            if (!(isTarget && P == param)) conflict = true;
            stop = true;
        } else if (isTarget) {
            targetMap = map;
        }
    });
    if (!targetMap || conflict) return false;
    // The parameter gives up its earlier id: if it had 5 and now gets 9, 5 is cleared before 9 is
    // set.
    const int old = targetMap->getFirstAutomationByIndex(param);
    if (old != -1) targetMap->clearAutomation(old);
    targetMap->setAutomationForParam(id, param);
    return true;
}

void RuvoSoundFlowModel::clearAutomation(int id) {
    // Does not stop at the first hit, so the id is gone from every map afterwards.
    ForEachProcessor([&](const ov::FxIndex&, AudioProcessor* p, bool&) {
        if (ICFxMidi* map = midiOf(p)) map->clearAutomation(id);
    });
}

// Offers the value to each map in turn until one accepts it, then reports the change through
// notify. power becomes true only if the id switched the power of something other than a splitter.
void RuvoSoundFlowModel::processAutomationIfNeed(int id, float value, const Notify& notify, bool& power) {
    power = false;
    ForEachProcessor([&](const ov::FxIndex& at, AudioProcessor* p, bool& stop) {
        ICFxMidi* map = midiOf(p);
        if (!map) return;
        const int P = map->getParamIndexByAutomation(id);
        if (!map->process_automation(id, value)) return;
        stop = true;
        if (auto* s = dynamic_cast<ov::Splitter*>(p)) {
            // Reports what the splitter now holds, which may differ from the value sent in.
            if (notify) notify(at, P, s->getParameter(P));
            return;
        }
        if (P == ICFxMidi::POWER_PARAM_INDEX) {
            power = true;
            if (auto* d = dynamic_cast<CFxMidiDeco*>(p))
                if (notify) notify(at, P, d->IsActive() ? 1.0f : 0.0f);
        }
        if (notify) notify(at, P, value);
    });
}

// Unlike an automation id, a controller may drive several effects and several parameters of each,
// so the walk never stops early.
void RuvoSoundFlowModel::ProcessMidi(int controller, int value, const Notify& notify) {
    ForEachProcessor([&](const ov::FxIndex& at, AudioProcessor* p, bool&) {
        ICFxMidi* map = midiOf(p);
        if (!map) return;
        // The map needs the effect object as it stands in the path, with a middle effect not
        // unwrapped.
        CFx* own = GetFxFromSigPathNoDecay(at);
        map->processMidiEx(controller, value, own);
        for (int index : map->parameterIndexesOfMidi(controller)) {
            if (index == -1) continue;
            if (auto* s = dynamic_cast<ov::Splitter*>(p)) {
                if (notify) notify(at, index, s->getParameter(index));
            } else if (index == ICFxMidi::POWER_PARAM_INDEX) {
                if (dynamic_cast<CFxMidiDeco*>(p) && notify) notify(at, index, 0.0f);
            } else if (notify) {
                // Scales the controller range 0 to 127 to 0 to 1: 127 gives 1 and 64 about 0.504.
                notify(at, index, float(double(value) / 127.0));
            }
        }
    });
}
