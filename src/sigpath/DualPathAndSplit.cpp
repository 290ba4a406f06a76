// The dual path (splitter, two paths, mixer) and the mono-to-stereo channel split.
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "engine/MiddleFx.h"
#include "sigpath/DesignerAmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <cmath>
#include <vector>

using namespace ov::audioprocessor;

namespace ov::zema {

namespace {

// Handles two routings of the live path. On a mono input the channel splitter keeps blocks before
// the cab on the host's parameters and gives the cab and what follows two input channels. The dual
// path puts the amp and cab in parallel with a copy, between a splitter and a mixer. The two
// exclude each other: ToggleDualPath resets the channel split before it builds, and splits again
// after returning to a single path. Publish records the cab in atomics so that the split can be
// applied again later under m_applyMutex.
ov::sigpath::IDesignerAmp* designerAmpOf(AudioProcessor* p) {
    auto* deco = dynamic_cast<CFxMidiDeco*>(p);
    return deco ? dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get()) : nullptr;
}

// By address only: the published cab may have left the chain (and died) since it was published.
bool sameProcessor(AudioProcessor* a, AudioProcessor* b) { return a && b && a == b; }

} // namespace

// --- channel splitter ---

std::pair<bool, FxIndex> RuvoSigPathImpl::ChannelSplitter::FindCabIndex() {
    bool found = false;
    // Stays the result when no cab is found, so callers must look at the bool rather than at the
    // position.
    FxIndex position = DefaultSplitIndex;
    const auto& list = m_owner->m_ruvoSoundFlowModel->grapher->GetGroupList();
    for (int g = 0; g < int(list.size()); ++g)
        for (int n = 0; n < list[size_t(g)]->ChannelCount(); ++n)
            for (int j = 0; j < list[size_t(g)]->SizeOfChannel(n); ++j) {
                std::wstring kind;
                CFx* fx = m_owner->GetAmpOnSigPath(FxIndex{g, n, j}, kind);
                if (!fx) continue;
                bool cab = kind == L"PackAmpCab";
                if (kind == L"ZemaAmp" || kind == L"ZemaAmp2") {
                    // Head and cab of a designer amp share one kind, so ampPart() has to tell them
                    // apart.
                    auto* amp = designerAmpOf(fx);
                    cab = amp && amp->ampPart() == 1;
                }
                if (cab) {
                    found = true;
                    position = FxIndex{g, n, j};
                    // Leaves only the loop over this channel. The first cab in a channel counts,
                    // and a cab in a later channel or group replaces an earlier find.
                    break;
                }
            }
    return {found, position};
}

FxIndex RuvoSigPathImpl::ChannelSplitter::splitIndex() const {
    return FxIndex{m_splitGroup.load(), m_splitChannel.load(), m_splitPos.load()};
}

void RuvoSigPathImpl::ChannelSplitter::setSplitIndex(const FxIndex& i) {
    m_splitGroup.store(i.group);
    m_splitChannel.store(i.channel);
    m_splitPos.store(i.index);
}

// A designer amp is switched through its interface, a pack cab through its field. Other effects
// are left alone.
void RuvoSigPathImpl::ChannelSplitter::EnableStereoOut(AudioProcessor* p, bool on) {
    auto* deco = dynamic_cast<CFxMidiDeco*>(p);
    if (!deco) return;
    if (auto* amp = dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get())) {
        amp->setStereoOut(on);
        return;
    }
    if (auto* cab = dynamic_cast<FxAmpCab*>(deco->wrapped().get())) cab->stereoOut = on;
}

void RuvoSigPathImpl::ChannelSplitter::giveParams(AudioProcessor* p, const SystemParam& target) {
    if (!p) return;
    // Zero flags mean that nothing differs, so a block already on the target parameters is not
    // notified again.
    const int flags = changeFlagsFor(target, p->systemParam);
    if (!flags) return;
    p->systemParam = target;
    p->systemParam.changeFlags = flags;
    // The callback gets a copy, so a block that changes its own systemParam while handling the
    // call does not alter the argument under it.
    const SystemParam copy = p->systemParam;
    p->onSystemParamChanged(copy);
}

void RuvoSigPathImpl::ChannelSplitter::Publish() {
    const auto [found, position] = FindCabIndex();
    AudioProcessor* cab = found ? m_owner->m_ruvoSoundFlowModel->GetFxFromSigPathNoDecay(position) : nullptr;
    m_publishedGroup.store(position.group);
    m_publishedChannel.store(position.channel);
    m_publishedPos.store(position.index);
    // Stored last with release order: a thread that loads this pointer with acquire also sees the
    // position stores made before it.
    m_publishedCab.store(cab, std::memory_order_release);
}

// Applies to the chain under the top group's and the main chain's locks, so that no block runs
// while its channel count changes. With split, the cab must be a top-level block of the chain.
bool RuvoSigPathImpl::ChannelSplitter::applyLocked(AudioProcessor* cab, bool split) {
    const SystemParam own = m_owner->ownSystemParam();
    // Despite its name this is the host's own parameter set, whatever its channel count. Only the
    // stereo variant below forces two input channels.
    SystemParam mono = own;
    mono.changeFlags = 0;
    SystemParam stereo = mono;
    stereo.inputChannels = 2;
    auto& top = m_owner->m_ruvoSoundFlowModel->flowChain();
    // Lock order is m_applyMutex in the caller, then the top group, then a chain inside it. Taking
    // them in another order could deadlock.
    std::lock_guard<CppLock> gt(top.lock);
    // Undoing a split always succeeds. Making one succeeds only if a chain with the cab is found,
    // and the false result sends applyPublishedLocked to its no-split route.
    bool placed = !split;
    for (AudioProcessor* child : top.items) {
        auto* chain = dynamic_cast<CFxs*>(child);
        if (!chain) {
            giveParams(child, split ? stereo : mono);
            continue;
        }
        std::lock_guard<CppLock> gc(chain->lock);
        int cabPos = -1;
        for (int i = 0; i < int(chain->items.size()); ++i)
            if (sameProcessor(chain->items[size_t(i)], cab)) cabPos = i;
        // A chain without the cab is left untouched. A null cab matches nothing, so a split
        // request with null changes no chain.
        if (split && cabPos < 0) continue;
        // The chain still receives the host's signal, so it keeps the host's parameters even when
        // split. They are assigned directly because the loop below notifies the blocks one by one.
        chain->systemParam = mono;
        for (int i = 0; i < int(chain->items.size()); ++i) {
            AudioProcessor* p = chain->items[size_t(i)];
            if (!split) {
                if (i == cabPos) EnableStereoOut(p, false);
                giveParams(p, mono);
            } else if (i < cabPos) {
                giveParams(p, mono);
            } else {
                // With the cab at 2 in a chain of five, blocks 0 and 1 keep the host's parameters,
                // 2 to 4 get two input channels, and 2 also has its stereo output switched on.
                if (i == cabPos) EnableStereoOut(p, true);
                giveParams(p, stereo);
            }
        }
        placed = true;
    }
    return placed;
}

// The caller must hold m_applyMutex. The published cab is searched for by address, so if it has
// left the chain applyLocked returns false and the no-split route below runs.
void RuvoSigPathImpl::ChannelSplitter::applyPublishedLocked() {
    AudioProcessor* cab = m_publishedCab.load(std::memory_order_acquire);
    const bool dual = m_owner->m_dual.load(std::memory_order_acquire);
    const SystemParam own = m_owner->ownSystemParam();
    if (!dual && own.inputChannels == 1 && cab && applyLocked(cab, true)) {
        setSplitIndex(FxIndex{m_publishedGroup.load(), m_publishedChannel.load(), m_publishedPos.load()});
        return;
    }
    if (!dual && own.inputChannels == 1) setSplitIndex(DefaultSplitIndex);
    // No split: the whole chain gets the host's parameters, then every block is put back on them.
    m_owner->m_ruvoSoundFlowModel->onSystemParamChanged(own);
    applyLocked(cab, false);
}

// Takes the pending mark and applies, then looks again, so a request that arrives during the work
// is handled in the same call.
void RuvoSigPathImpl::ChannelSplitter::drainPending() {
    std::lock_guard<std::recursive_mutex> g(m_applyMutex);
    while (m_pending.exchange(false)) applyPublishedLocked();
}

void RuvoSigPathImpl::ChannelSplitter::ApplyPublished() {
    std::lock_guard<std::recursive_mutex> g(m_applyMutex);
    // Cleared before the work, not after it, so a request made meanwhile stays pending for
    // drainPending.
    m_pending.store(false);
    applyPublishedLocked();
}

// Records the new state first and applies it last. A dual path, a stereo input or a missing cab
// leaves the default index and ends before the chain is touched.
void RuvoSigPathImpl::ChannelSplitter::Split() {
    const bool dual = m_owner->IsDualPath();
    const bool mono = m_owner->monoInput();
    FxIndex index = DefaultSplitIndex;
    bool found = false;
    if (!dual && mono) {
        auto r = FindCabIndex();
        found = r.first;
        index = r.second;
        if (!found) {
            OV_ENGINE_LOG(2, "Cannot find split index.");
            index = DefaultSplitIndex;
        }
    }
    setSplitIndex(index);
    // m_dual caches what IsDualPath reads from the groups, so applyPublishedLocked can test it
    // without walking them.
    m_owner->m_dual.store(dual, std::memory_order_release);
    // Runs even when no split follows, so that a later application does not work with the previous
    // cab.
    Publish();
    if (dual || !mono || !found) return;
    AudioProcessor* cab = m_owner->m_ruvoSoundFlowModel->GetFxFromSigPathNoDecay(index);
    {
        std::lock_guard<std::recursive_mutex> g(m_applyMutex);
        applyLocked(cab, true);
    }
}

void RuvoSigPathImpl::ChannelSplitter::Reset(bool hostParamsFirst) {
    const auto [found, position] = FindCabIndex();
    AudioProcessor* cab = m_owner->GetFxFromSigPath(position);
    if (cab) {
        // A cab inside a dual path is not a top-level block: switch it back here.
        auto& top = m_owner->m_ruvoSoundFlowModel->flowChain();
        // This scope ends before m_applyMutex is taken below, which keeps the lock order used by
        // applyLocked.
        std::lock_guard<CppLock> gt(top.lock);
        EnableStereoOut(cab, false);
    }
    (void)found;
    {
        std::lock_guard<std::recursive_mutex> g(m_applyMutex);
        // Sends the host's parameters through the whole model first; applyLocked then corrects the
        // blocks that still differ.
        if (hostParamsFirst) {
            SystemParam p = m_owner->ownSystemParam();
            p.changeFlags = 0;
            m_owner->m_ruvoSoundFlowModel->onSystemParamChanged(p);
        }
        applyLocked(cab, false);
    }
}

// --- dual path ---

bool RuvoSigPathImpl::IsDualPath() const {
    // Reads the structure itself: a group of type 1 means that a dual path is present.
    ReadGuard r(*this);
    const auto& list = m_ruvoSoundFlowModel->grapher->GetGroupList();
    for (const auto& g : list)
        if (g && g->Type() == 1) return true;
    return false;
}

// Searches the main chain only and returns a borrowed pointer, or null if there is no chain or no
// splitter.
ov::Splitter* RuvoSigPathImpl::firstSplitter() const {
    CFxs* chain = m_ruvoSoundFlowModel->chain;
    for (int i = 0; chain && i < int(chain->size()); ++i) {
        AudioProcessor* p = chain->at(i);
        if (p && p->isSplitter()) return dynamic_cast<ov::Splitter*>(p);
    }
    return nullptr;
}

ov::Mixer* RuvoSigPathImpl::firstMixer() const {
    CFxs* chain = m_ruvoSoundFlowModel->chain;
    for (int i = 0; chain && i < int(chain->size()); ++i) {
        AudioProcessor* p = chain->at(i);
        if (p && p->isMixer()) return dynamic_cast<ov::Mixer*>(p);
    }
    return nullptr;
}

namespace {

// Creates a path with fixed starting parameters: 44100 Hz, two channels in and out, 120 bpm.
// Callers release the pointer into a splitter or mixer.
std::unique_ptr<CFxs> newPath() {
    auto c = ov::CreateSigpath();
    c->systemParam = SystemParam{};
    c->systemParam.sampleRate = 44100;
    c->systemParam.inputChannels = 2;
    c->systemParam.outputChannels = 2;
    c->systemParam.changeFlags = 32;
    c->systemParam.bpm = 120.0;
    return c;
}

} // namespace

// Works as a switch: an existing dual path is removed, otherwise one is built. The level matters
// only for removal, where anything but DualPathSecond selects the first path.
void RuvoSigPathImpl::ToggleDualPath(DUAL_SIGPATH_LEVEL level) {
    WriteGuard w(*this);
    RuvoSoundFlowModel* model = m_ruvoSoundFlowModel;
    auto* grapher = model->grapher;
    if (IsDualPath()) {
        const auto path = level == DualPathSecond ? ov::SigpathGroup::SecondPath : ov::SigpathGroup::FirstPath;
        if (!grapher->RemoveSplitterMixer(path))
            OV_ENGINE_LOG(2, "RuvoSigPathImpl::TurnOffDualPath error, RemoveSplitter failed");
        afterStructureChange();
        // Back on a single path, a mono input needs its channel split again. IsDualPath is asked
        // once more because the removal may have failed.
        if (!IsDualPath() && monoInput()) m_channelSplitter->Split();
        return;
    }

    // The split is undone while the blocks are still in one chain, before the amp and cab move
    // into a path.
    if (monoInput()) m_channelSplitter->Reset(true);

    CFxs* chain = model->chain;
    int ampPos = -1, cabPos = -1;
    for (int i = 0; chain && i < int(chain->size()); ++i) {
        auto* deco = dynamic_cast<CFxMidiDeco*>(chain->at(i));
        if (!deco || !deco->descriptor()) continue;
        const std::wstring product = deco->descriptor()->productId();
        if (product == L"ZemaAmp" || product == L"ZemaAmp2") {
            auto* amp = dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get());
            if (!amp) continue;
            if (amp->ampPart() == 1) cabPos = i;
            else ampPos = i;
            if (ampPos >= 0 && cabPos >= 0) break;
        } else if (ZemaZa2Helper::isExpansionPackAmp(product) || deco->isFxAmp) {
            ampPos = i;
        } else if (ZemaZa2Helper::isExpansionCab(product)) {
            cabPos = i;
        }
    }
    // Both halves are required. Nothing has been allocated yet, so there is nothing to free.
    if (ampPos < 0 || cabPos < 0) return;

    // Splitter and mixer are raw pointers until InsertSplitterMixer succeeds; the failure branch
    // has to delete them.
    auto* splitter = new ov::Splitter();
    splitter->pathEnabled[0] = true;
    splitter->PushBack(newPath().release());
    splitter->pathEnabled[1] = true;
    splitter->PushBack(newPath().release());

    // Copies of the amp and its cab for the second path; they share one new uuid.
    auto* head = dynamic_cast<CFxMidiDeco*>(chain->at(ampPos));
    auto* cab = dynamic_cast<CFxMidiDeco*>(chain->at(cabPos));
    FxDescriptorManager* catalogue = model->descriptorManager();
    IFxDescriptor* hd = catalogue ? catalogue->getFxProvider(ov::engine::toUtf8(head->descriptor()->name())) : nullptr;
    IFxDescriptor* cd = catalogue ? catalogue->getFxProvider(ov::engine::toUtf8(cab->descriptor()->name())) : nullptr;
    // If either descriptor is missing, or creation fails below, the second path stays empty rather
    // than holding half an amp.
    if (hd && cd) {
        std::shared_ptr<CFx> h, c;
        try {
            h = FxPool::sharedInstance().CreateFx(hd, false);
            c = FxPool::sharedInstance().CreateFx(cd, false);
        } catch (const std::exception& e) {
            OV_ENGINE_LOG(2, "RuvoSigPathImpl::ToggleDualPath error, %s", e.what());
        }
        if (h && c) {
            auto* h2 = new CFxMidiDeco(h, head->pedalDspId);
            auto* c2 = new CFxMidiDeco(c, cab->pedalDspId);
            const std::string uuid = ProductHelper::getUUID();
            h2->uuid = uuid;
            c2->uuid = uuid;
            h2->isFxAmp = head->isFxAmp;
            // Copies the parameters one by one, head to head and cab to cab, so the second path
            // starts with the same sound settings.
            for (auto [src, dst] : {std::pair{head, h2}, std::pair{cab, c2}}) {
                const int n = src->getNumParameters();
                for (int i = 0; i < n; ++i) dst->setParameter(i, src->getParameter(i));
            }
            StandaloneIRInfo info;
            if (irInfo(irKeyOf(cab), info)) setIRInfo(irKeyOf(c2), info);
            auto* srcHead = dynamic_cast<FxAmpHead*>(head->wrapped().get());
            auto* dstHead = dynamic_cast<FxAmpHead*>(h.get());
            // The link flag is a field of the head, so it is copied separately from the
            // parameters.
            if (srcHead && dstHead) dstHead->ampLink = srcHead->ampLink;
            h2->Activate();
            c2->Activate();
            auto* second = dynamic_cast<CFxs*>(splitter->at(1));
            // Keeps the order the two have in the main chain, also when the cab stands before the
            // amp.
            if (ampPos < cabPos) {
                second->PushBack(h2);
                second->PushBack(c2);
            } else {
                second->PushBack(c2);
                second->PushBack(h2);
            }
        }
    }

    const int first = std::min(ampPos, cabPos);
    const int last = std::max(ampPos, cabPos);
    std::vector<AudioProcessor*> tail;
    // Each removal moves the rest down, so the next block is again at last + 1: with seven blocks
    // and last = 3, the old 4, 5 and 6 come out in order. A refused removal must end the loop, or
    // it would not finish. Until they are inserted again, this method owns the removed blocks.
    while (chain->size() > size_t(last + 1)) {
        AudioProcessor* p = chain->at(last + 1);
        if (!grapher->Remove(FxIndex{0, 0, last + 1}, true, false)) break;
        tail.push_back(p);
    }

    splitter->Activate();
    auto* mixer = new ov::Mixer(splitter);
    // By the ids listed in SetMixerParams, 1 and 4 are the pans, set to the middle, and 0 and 3
    // the gains of the two channels.
    mixer->setParameter(1, 0.5f);
    mixer->setParameter(0, 0.76f);
    mixer->setParameter(4, 0.5f);
    mixer->setParameter(3, 0.76f);
    mixer->PushBack(newPath().release());
    splitter->mixer = mixer;
    if (splitter->IsActive()) mixer->Activate();
    if (!grapher->InsertSplitterMixer(last + 1, splitter->asProcessor(), mixer->asProcessor())) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::ToggleDualPath error, InsertSplitterMixer failed");
        // The mixer was built on the splitter, so it is deleted first. The removed blocks then go
        // back to the end of the chain in their old order.
        delete mixer;
        delete splitter;
        for (size_t n = 0; n < tail.size(); ++n)
            if (!grapher->Insert(tail[n], FxIndex{0, 0, int(chain->size())})) delete tail[n];
        afterStructureChange();
        return;
    }
    // Moves the amp, the cab and what stands between them into the first path. Removal closes the
    // gap, so the source stays at first while k counts up: with first = 2 and last = 3, the old 2
    // goes to {1, 0, 0} and the old 3 to {1, 0, 1}.
    for (int k = 0; k <= last - first; ++k) {
        AudioProcessor* p = chain->at(first);
        if (!dynamic_cast<CFxMidiDeco*>(p)) continue;
        if (!grapher->Remove(FxIndex{0, 0, first}, true, false)) continue;
        if (!grapher->Insert(p, FxIndex{1, 0, k})) delete p;
    }
    // The blocks that followed the pair now follow the mixer in group 2, starting at index 1. A
    // block that cannot be inserted has no other owner and is deleted.
    for (size_t n = 0; n < tail.size(); ++n)
        if (!grapher->Insert(tail[n], FxIndex{2, 0, int(n) + 1})) delete tail[n];
    afterStructureChange();
}

// 1 selects the first path, 2 the second, and any other value both. On a splitter with a single
// path, 2 changes nothing.
void RuvoSigPathImpl::SelectChannel(int channel) {
    ReadGuard r(*this);
    CFxs* chain = m_ruvoSoundFlowModel->chain;
    for (int i = 0; chain && i < int(chain->size()); ++i) {
        AudioProcessor* ap = chain->at(i);
        if (!ap) {
            OV_ENGINE_LOG(2, "ap is null");
            return;
        }
        if (!ap->isSplitter()) continue;
        auto* sp = dynamic_cast<ov::Splitter*>(ap);
        if (!sp || sp->size() == 0) continue;
        const bool two = sp->size() >= 2;
        if (channel == 1) {
            sp->pathEnabled[0] = true;
            if (two) sp->pathEnabled[1] = false;
        } else if (channel == 2) {
            if (two) {
                // The wanted path is enabled before the other is disabled, so there is no moment
                // with both off.
                sp->pathEnabled[1] = true;
                sp->pathEnabled[0] = false;
            }
        } else {
            sp->pathEnabled[0] = true;
            sp->pathEnabled[1] = true;
        }
    }
}

// Ids 0 to 6 are known. The automation index is reported even if the value was refused, but stays
// as the caller set it when there is no mixer.
void RuvoSigPathImpl::SetMixerParams(int id, float value, int& automation) {
    ReadGuard r(*this);
    // Read guards can be held by several threads at once, so this mutex keeps mixer and splitter
    // edits from overlapping.
    std::lock_guard<std::recursive_mutex> rg(m_routingMutex);
    ov::Mixer* m = firstMixer();
    if (!m) return;
    static const char* const messages[] = {"Set Ch1 gain", "Set Ch1 pan", "Set Ch1 delay", "Set Ch2 gain",
                                           "Set Ch2 pan",  "Set Ch2 delay", "toggle link"};
    if (id >= 0 && id <= 6) {
        OV_ENGINE_LOG(4, "%s", messages[id]);
        // Id 6, the link toggle, takes any value; the others need a finite value from 0 to 1, so
        // 1.2 is dropped.
        if (id == 6 || (std::isfinite(value) && value >= 0.0f && value <= 1.0f)) m->setParameter(id, value);
    } else {
        OV_ENGINE_LOG(2, "undefined id = %d", id);
    }
    automation = m->getFirstAutomationByIndex(id);
}

void RuvoSigPathImpl::SetSplitterParams(int id, float value, int& automation) {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> rg(m_routingMutex);
    // Set first, so each early return below reports -1.
    automation = -1;
    CFxs* chain = m_ruvoSoundFlowModel->chain;
    AudioProcessor* found = nullptr;
    for (int i = 0; chain && i < int(chain->size()); ++i)
        if (chain->at(i) && chain->at(i)->isSplitter()) {
            found = chain->at(i);
            break;
        }
    if (!found) return;
    auto* sp = dynamic_cast<ov::Splitter*>(found);
    if (!sp) {
        OV_ENGINE_LOG(2, "sp is null");
        return;
    }
    // NaN and infinity are dropped before they reach the splitter. Unlike in SetMixerParams,
    // neither the id nor the range is checked here.
    if (!std::isfinite(value)) return;
    sp->setParameter(id, value);
    automation = sp->getFirstAutomationByIndex(id);
}

} // namespace ov::zema
