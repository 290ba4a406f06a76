/*
 * Splits one signal into two parallel paths and joins them again as stereo. Splitter::Process
 * fills a four-entry frame, runs a chain on each half, lets the middle effects work on both halves
 * at once and then hands the frame to the mixer. Mixer::ProcessSplitFrame writes the joined signal
 * to the block's output, and Mixer::Process runs the chains that follow the join. Entries 0 and 1
 * belong to the first path, 2 and 3 to the second; a mono block uses 0 and 2. Both classes keep
 * their DSP object outside the CFx base and guard it with a lock.
 */
#include "engine/DualPath.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/FxDescriptor.h"

#include <cmath>
#include <cstring>

using namespace ov::audioprocessor;

namespace ov {

namespace {

// Gives the splitter a descriptor with a name but creates no effects. The instance is a
// function-local static, so it is built on first use and outlives splitters with a shorter
// lifetime, as CFx requires of its descriptor.
class SplitterDescriptor : public IFxDescriptor {
public:
    static SplitterDescriptor& Shared() {
        static SplitterDescriptor d;
        return d;
    }
    std::wstring name() const override { return L"ZA2.Splitter"; }
    CFx* createFx() override { return nullptr; }
    void setManager(FxDescriptorManager*) override {}
    std::wstring productId() const override { return name(); }

private:
    SplitterDescriptor() : m_category(std::make_unique<FxCategory>(L"ZA2.Splitter", 0)) {}
    std::unique_ptr<FxCategory> m_category;
};

// The mixer's counterpart; the private constructor leaves Shared() as the way to get the object.
class MixerDescriptor : public IFxDescriptor {
public:
    static MixerDescriptor& Shared() {
        static MixerDescriptor d;
        return d;
    }
    std::wstring name() const override { return L"ZA2.Mixer"; }
    CFx* createFx() override { return nullptr; }
    void setManager(FxDescriptorManager*) override {}
    std::wstring productId() const override { return name(); }

private:
    MixerDescriptor() : m_category(std::make_unique<FxCategory>(L"ZA2.Mixer", 0)) {}
    std::unique_ptr<FxCategory> m_category;
};

// Gives a mode-2 holder the block's channel count; such a holder only stores the count.
bool adoptChannels(DSPLib::MultiChannelFx* fx, int channels) {
    if (!fx) return false;
    if (fx->channels() == channels) return true;
    // Reached only when the counts differ. A mode-2 holder set to 2 takes a mono block by changing
    // to 1; in another mode the call fails and the caller leaves the DSP out for that block.
    if (fx->mode() != 2 || channels < 1 || channels > 2) return false;
    fx->setChannels(channels);
    return true;
}

} // namespace

// Maps a continuous control to three switch positions: 0.2 gives 0, 0.5 gives 0.001 and 0.9 gives
// 0.002. In MIDI terms 41 is still the first position (41/127 is about 0.323) and 42 the second
// (about 0.331).
float splitterSwitchValue(double x) {
    if (x < 0.33) return 0.0f;
    if (x < 0.67) return 0.001f;
    return 0.002f;
}

// Moves the other group's effects in front of position and leaves that group empty. position must
// belong to this group's list. The self test comes before the locks because a std::mutex must not
// be locked twice by one thread.
void MiddleFxGroup::splice(List::iterator position, MiddleFxGroup& other) {
    if (&other == this) return;
    std::lock_guard<std::mutex> a(mutex);
    std::lock_guard<std::mutex> b(other.mutex);
    if (!other.fxs.empty()) fxs.splice(position, other.fxs);
}

void disposeChildChains(AudioProcessorGroup& g) {
    std::vector<AudioProcessor*> chains;
    {
        // The chains are taken out under the lock but deleted after it is released, so a block
        // holding the lock does not lose a chain midway and later blocks find none.
        std::lock_guard<CppLock> l(g.lock);
        chains = g.items;
        g.items.clear();
    }
    // A child that is itself a group is made owner of its items and emptied from the end before it
    // is deleted. The inner loop ends only because Remove shrinks the group.
    for (AudioProcessor* c : chains) {
        if (auto* chain = dynamic_cast<AudioProcessorGroup*>(c)) {
            chain->ownsItems = true;
            while (chain->size() > 0) chain->Remove(int(chain->size()) - 1);
        }
        delete c;
    }
}

// ---------------------------------------------------------------- Splitter

Splitter::Splitter() : CFx(&SplitterDescriptor::Shared(), nullptr) {
    // The base was given a null effect; the DSP object is held here, used by this class's own
    // accessors and deleted in the destructor.
    splitterFx = new DSPLib::MultiChannelFx("ZA2.Splitter");
    splitterFx->setChannels(2);
    splitterFx->powerOn(true);
    splitterFx->setParameter(0, 0.0f);
    // 0.001 is the middle position of splitterSwitchValue, so this switch starts there while
    // parameter 0 starts at its first position.
    splitterFx->setParameter(1, 0.001f);
    splitterFx->setParameter(2, 0.0f);
    splitterFx->setParameter(3, 0.0f);
}

Splitter::~Splitter() {
    {
        std::lock_guard<std::mutex> g(middleFxGroup.mutex);
        middleFxGroup.fxs.clear();
    }
    disposeChildChains(*this);
    delete splitterFx;
    splitterFx = nullptr;
}

// Runs one block in a fixed order: split the input, run the paths, run the middle effects, mix.
// Each stage reads what the one before left in the frame, so the stages cannot be reordered.
bool Splitter::Process(ProcessParam* p) {
    // The paths are edited (a preset load clears them) under the group's lock, which every
    // group's Process holds for its block; this override must hold it too.
    std::lock_guard<CppLock> groupGuard(AudioProcessorGroup::lock);
    SplitProcessingFrame& S = m_s;
    SplitProcessingFrame& M = m_m;
    S.param = *p;
    // The two input buffers may differ in length in a mono block, so the lengths are kept apart:
    // len0 sizes entries 0 and 2, len1 entries 1 and 3.
    const int len1 = p->in[1].count;
    const int len0 = p->in[0].count;
    S.inputs.size(1, len1, true);
    S.inputs.size(3, len1, true);
    S.outputs.size(1, len1, true);
    S.outputs.size(3, len1, true);
    S.inputs.size(0, len0, true);
    S.inputs.size(2, len0, true);
    S.outputs.size(0, len0, true);
    S.outputs.size(2, len0, true);

    {
        std::lock_guard<CppLock> g(CFx::lock);
        // The holder follows the chain's input count; the block may carry another one.
        const bool stereoOk = p->channels != 2 || len1 == len0;
        // The DSP call carries a single sample count, so a stereo block is split only if both
        // channels have that length. Empty blocks skip the call as well.
        if (len0 > 0 && stereoOk && adoptChannels(splitterFx, p->channels)) {
            float* in[kBufferSlots] = {p->in[0].data, p->in[1].data};
            float* out[kBufferSlots] = {};
            float* aux[kBufferSlots] = {p->in[0].data, p->in[1].data};
            // In mono each path gets one channel, in entries 0 and 2; entries 1 and 3 have no
            // output pointer.
            if (p->channels == 1) {
                out[0] = S.inputs[0].data;
                out[2] = S.inputs[2].data;
            } else {
                for (int c = 0; c < 4; ++c) out[c] = S.inputs[c].data;
            }
            IFxCommon::ProcessParam d{p->channels, len0, in, out, aux};
            splitterFx->process(d);
        }
    }

    const int paths = std::min<int>(int(items.size()), 2);
    // Only the first two children are used as paths. The second runs first: k = 1 works on entries
    // 2 and 3, k = 0 on entries 0 and 1.
    for (int k = paths - 1; k >= 0; --k) {
        const int e = 2 * k;
        AudioProcessor* path = items[size_t(k)];
        if (pathEnabled[k]) {
            // The path works on a copy of the block whose buffers point at its own pair of
            // entries, so changes to the copy's fields, such as the channel count, do not reach
            // the caller or the other path.
            ProcessParam q = *p;
            q.in = S.inputs.data() + e;
            q.out = S.outputs.data() + e;
            // A missing path, or one that reports false, passes its split input through unchanged;
            // a disabled path is cleared instead and so adds nothing to the mix.
            if (!path || !path->Process(&q)) {
                copyBuffer(S.outputs[e], S.inputs[e]);
                copyBuffer(S.outputs[e + 1], S.inputs[e + 1]);
            }
        } else {
            S.outputs[e].clear();
            S.outputs[e + 1].clear();
        }
    }

    M.param = *p;
    // Entries 0/2 carry len0 and 1/3 len1, as in the split frame, so that a mono frame has
    // storage for path 2 in entry 2.
    M.inputs.size(0, len0, true);
    M.inputs.size(2, len0, true);
    M.inputs.size(1, len1, true);
    M.inputs.size(3, len1, true);
    for (int c = 0; c < 4; ++c) {
        M.outputs.size(c, S.outputs[c].count, false);
        copyBuffer(M.outputs[c], S.outputs[c]);
    }

    bool middle = false;
    {
        std::lock_guard<std::mutex> g(middleFxGroup.mutex);
        for (auto& fx : middleFxGroup.fxs) {
            // A middle effect reads the frame's outputs and leaves its result in the inputs.
            // Copying the result back lets the next effect in the list work on it; an effect that
            // returns false is passed over.
            if (!fx->ProcessSplitFrame(M)) continue;
            copyBuffer(M.outputs[2], M.inputs[2]);
            copyBuffer(M.outputs[3], M.inputs[3]);
            copyBuffer(M.outputs[0], M.inputs[0]);
            copyBuffer(M.outputs[1], M.inputs[1]);
            middle = true;
        }
    }
    // If no middle effect ran, S.outputs already holds what the mixer needs. In mono only the two
    // entries in use are copied back.
    if (middle) {
        if (p->channels == 1) {
            copyBuffer(S.outputs[0], M.outputs[0]);
            copyBuffer(S.outputs[2], M.outputs[2]);
        } else {
            for (int c = 0; c < 4; ++c) copyBuffer(S.outputs[c], M.outputs[c]);
        }
    }
    // S.param was copied from the block, so its out pointer still leads to the caller's buffers
    // and the mixer writes straight into them.
    if (mixer) mixer->ProcessSplitFrame(S);
    return true;
}

// Takes the lock that Process holds for its whole block, so once this returns no running block
// still uses the old pointer. Call it before the mixer is destroyed.
void Splitter::detachMixer() {
    std::lock_guard<CppLock> g(AudioProcessorGroup::lock);
    mixer = nullptr;
}

void Splitter::onSystemParamChanged(const SystemParam& p) {
    ParallelAudioProcessorGroup::onSystemParamChanged(p);
    {
        // The locks in this method are taken one after another, each for its own part: this one
        // guards splitterFx, the next the list of middle effects.
        std::lock_guard<CppLock> g(CFx::lock);
        if (p.inputChannels > 0) splitterFx->setChannels(p.inputChannels);
        if (p.changeFlags & kSampleRateChanged) splitterFx->setSampleRate(float(p.sampleRate));
        if (p.changeFlags & kTempoChanged) splitterFx->setBpm(float(effectiveBpm(p.bpm)));
    }
    std::lock_guard<std::mutex> g(middleFxGroup.mutex);
    for (auto& fx : middleFxGroup.fxs) static_cast<CFx*>(fx.get())->onSystemParamChanged(p);
}

std::wstring Splitter::getParameterText(int i) {
    std::lock_guard<CppLock> g(CFx::lock);
    return splitterFx ? splitterFx->getParameterText(i) : std::wstring();
}
int Splitter::getNumParameters() { return splitterFx ? splitterFx->getNumParameters() : 0; }
float Splitter::getParameter(int i) {
    std::lock_guard<CppLock> g(CFx::lock);
    return splitterFx ? splitterFx->getParameter(i) : 0.f;
}
void Splitter::setParameter(int i, float v) {
    if (!splitterFx) return;
    std::lock_guard<CppLock> g(CFx::lock);
    splitterFx->setParameter(i, v);
}

void Splitter::process_midi(int controller, int value) {
    const auto idx = parameterIndexesOfMidi(controller);
    if (idx.empty()) return;
    const float x = float(value) / 127.0f;
    const float s = splitterSwitchValue(double(x));
    for (int i : idx) {
        if (i == -1) continue;
        // Parameters 0 and 1 are switches and get a position, the others the plain fraction: a
        // value of 64 sets parameter 0 to 0.001 but parameter 2 to about 0.504.
        setParameter(i, (i == 0 || i == 1) ? s : x);
    }
}

// Indexes above 1 take the value as it is; 0 and 1 are turned into a switch position first. An
// unassigned slot returns early, so the middle effects do not see it either.
bool Splitter::process_automation(int id, float value) {
    const int index = getParamIndexByAutomation(id);
    if (index == -1) return false;
    const float v = index > 1 ? value : splitterSwitchValue(double(value));
    setParameter(index, v);
    std::lock_guard<std::mutex> g(middleFxGroup.mutex);
    // The middle effects look up the same slot in their own tables and receive the value after
    // conversion, not the raw one.
    for (auto& fx : middleFxGroup.fxs) static_cast<ICFxMidi*>(fx.get())->process_automation(id, v);
    return true;
}

Json::Value Splitter::Serialize() const {
    // getParameter is not const, hence the cast; nothing is changed here.
    auto* self = const_cast<Splitter*>(this);
    Json::Value v(Json::objectValue);
    v["descriptor"] = "Splitter";
    v["active"] = self->IsActive();
    Json::Value params(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
        Json::Value e(Json::objectValue);
        e["index"] = i;
        e["value"] = double(self->getParameter(i));
        params.append(e);
    }
    v["Parameters"] = params;
    return v;
}

// ---------------------------------------------------------------- Mixer

Mixer::Mixer(Splitter* s) : CFx(&MixerDescriptor::Shared(), nullptr), splitter(s) {
    stereoOutFx = new DSPLib::MultiChannelFx("ZA2.MixerStereoOut");
    stereoOutFx->setChannels(2);
    stereoOutFx->powerOn(true);
    // Indexes 0 to 2 are gain, pan and delay of the first path and 3 to 5 those of the second, as
    // the "channels" part of Serialize shows.
    const float defaults[6] = {1.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 6; ++i) stereoOutFx->setParameter(i, defaults[i]);
}

Mixer::~Mixer() {
    disposeChildChains(*this);
    delete stereoOutFx;
    stereoOutFx = nullptr;
}

// Joins the two paths into the block's stereo output. It returns false before touching the output
// if the channel count cannot be adopted, the block is empty or an entry in use has a different
// length; for mono only entries 0 and 2 are checked.
bool Mixer::ProcessSplitFrame(SplitProcessingFrame& S) const {
    std::lock_guard<std::mutex> g(mutex);
    const int ch = S.param.channels;
    if (!adoptChannels(stereoOutFx, ch)) return false;
    const int n = S.param.in[0].count;
    if (n <= 0 || S.outputs[0].count != n || S.outputs[2].count != n) return false;
    if (ch == 2 && (S.outputs[1].count != n || S.outputs[3].count != n)) return false;
    // The joined signal is stereo; a mono chain's second output may not be sized yet.
    for (int c = 0; c < 2; ++c)
        if (S.param.out[c].count != n) {
            // A buffer that only borrows its memory lets go of it first, so that resizeTo does not
            // work on storage belonging to someone else.
            if (!S.param.out[c].owned) { S.param.out[c].data = nullptr; S.param.out[c].count = 0; }
            S.param.out[c].resizeTo(n);
        }
    float* in[kBufferSlots] = {};
    float* aux[kBufferSlots] = {};
    // Two output channels are passed even for a mono block, since the join is where the signal
    // becomes stereo.
    float* out[kBufferSlots] = {S.param.out[0].data, S.param.out[1].data};
    if (ch == 1) {
        in[0] = aux[0] = S.outputs[0].data;
        in[2] = aux[2] = S.outputs[2].data;
    } else {
        for (int c = 0; c < 4; ++c) in[c] = S.outputs[c].data;
    }
    // Mono passes the two path signals as aux too; stereo passes no aux.
    IFxCommon::ProcessParam d{ch, n, in, out, ch == 1 ? aux : nullptr};
    stereoOutFx->process(d);
    return true;
}

bool Mixer::Process(ProcessParam* p) {
    std::lock_guard<std::mutex> g(mutex);
    // This has to be tested before the count is overwritten: in a mono chain the holder is at 1,
    // and comparing it with the new value 2 would reject the block.
    if (p->channels != stereoOutFx->channels()) return false;
    p->channels = 2;
    // Tries the children from last to first and stops at the first that handles the block. If none
    // does, the input is copied to the output.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        AudioProcessor* c = items[size_t(i)];
        if (c && c->Process(p)) return true;
    }
    copyBuffer(p->out[0], p->in[0]);
    copyBuffer(p->out[1], p->in[1]);
    return true;
}

void Mixer::onSystemParamChanged(const SystemParam& p) {
    std::lock_guard<std::mutex> g(mutex);
    if (p.inputChannels > 0 && (p.changeFlags & kInputChannelsChanged)) stereoOutFx->setChannels(p.inputChannels);
    if (p.changeFlags & kSampleRateChanged) stereoOutFx->setSampleRate(float(p.sampleRate));
    if (p.changeFlags & kTempoChanged) stereoOutFx->setBpm(float(effectiveBpm(p.bpm)));
    SystemParam q = p;
    // The children run after the join and are told 2 channels whatever the chain's input has; the
    // holder above gets the real count.
    q.inputChannels = 2;
    SerialAudioProcessorGroup::onSystemParamChanged(q);
}

// Takes the mutex for a single access. It is not recursive, so a method that already holds it must
// use stereoOutFx directly, and setParameter calls these helpers without holding it.
float Mixer::stereoParam(int i) const {
    std::lock_guard<std::mutex> g(mutex);
    return stereoOutFx->getParameter(i);
}

void Mixer::setStereoParam(int i, float v) {
    std::lock_guard<std::mutex> g(mutex);
    stereoOutFx->setParameter(i, v);
}

// Index 6 is the link flag, which is kept in this class and not in the DSP object. Without a
// splitter every index reads 0.
float Mixer::getParameter(int i) {
    if (!splitter) return 0.f;
    if (i >= 0 && i <= 5) return stereoParam(i);
    if (i == 6) return linked ? 1.0f : 0.0f;
    return 0.f;
}

std::wstring Mixer::getParameterText(int i) {
    std::lock_guard<std::mutex> g(mutex);
    return stereoOutFx->getParameterText(i);
}

void Mixer::setParameter(int i, float x) {
    // Written as a negated range test so that NaN is refused along with values such as 1.2. Index
    // 6 is exempt because it is only compared with a threshold.
    if (i >= 0 && i <= 5 && !(x >= 0.0f && x <= 1.0f)) return;
    switch (i) {
    case 0:
        setStereoParam(0, x);
        // While linked, a gain set on either path is copied to the other; pan and delay stay
        // separate.
        if (linked) setStereoParam(3, x);
        break;
    case 3:
        setStereoParam(3, x);
        if (linked) setStereoParam(0, x);
        break;
    case 1: case 2: case 4: case 5:
        setStereoParam(i, x);
        break;
    case 6:
        linked = x > 0.5f;
        // Linking takes over the first path's gain: 0.8 and 0.3 become 0.8 and 0.8. The read has
        // released the mutex before the write takes it again.
        if (linked) setStereoParam(3, stereoParam(0));
        break;
    default:
        break;
    }
}

void Mixer::process_midi(int controller, int value) {
    // For the link flag at index 6 this puts the switch between 63 (about 0.496, off) and 64
    // (about 0.504, on).
    const float x = float(value) / 127.0f;
    for (int i : parameterIndexesOfMidi(controller))
        if (i != -1) setParameter(i, x);
}

bool Mixer::process_automation(int id, float value) {
    const int index = getParamIndexByAutomation(id);
    if (index == -1) return false;
    setParameter(index, value);
    return true;
}

Json::Value Mixer::Serialize() const {
    Json::Value v(Json::objectValue);
    v["descriptor"] = "Mixer";
    v["active"] = IsActive();
    v["linked"] = linked;
    Json::Value params(Json::arrayValue);
    for (int i = 0; i < 6; ++i) {
        Json::Value e(Json::objectValue);
        e["index"] = i;
        e["value"] = double(stereoParam(i));
        params.append(e);
    }
    Json::Value l(Json::objectValue);
    // The link flag is stored as parameter 6, matching the index that setParameter accepts, as
    // well as under "linked".
    l["index"] = 6;
    l["value"] = linked ? 1.0 : 0.0;
    params.append(l);
    v["Parameters"] = params;
    Json::Value chans(Json::arrayValue);
    // Repeats the path values under readable names, one entry for each path of the splitter. Paths
    // after the second have no parameters here and are written as 0; without a splitter the array
    // is empty.
    const int paths = splitter ? int(splitter->size()) : 0;
    for (int k = 0; k < paths; ++k) {
        Json::Value c(Json::objectValue);
        c["index"] = k;
        c["gain"] = k <= 1 ? double(stereoParam(k == 0 ? 0 : 3)) : 0.0;
        c["pan"] = k <= 1 ? double(stereoParam(k == 0 ? 1 : 4)) : 0.0;
        c["delay"] = k <= 1 ? double(stereoParam(k == 0 ? 2 : 5)) : 0.0;
        chans.append(c);
    }
    v["channels"] = chans;
    return v;
}

} // namespace ov
