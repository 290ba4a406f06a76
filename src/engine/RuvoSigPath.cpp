/*
 * Keeps the live effects in one chain, finds processors in it and takes them down again. An effect
 * stands either directly in the chain or one level deeper, in a path group of a splitter, so
 * selection, path search and removal each walk both levels. Lookups by FxIndex go through the
 * grapher instead, which sees the effects as groups, channels and positions and has to be given
 * the chain before it can answer. The grapher only refers to the processors, so it must let go of
 * them before they are deleted.
 */
#include "engine/RuvoSigPath.h"

#include "engine/DualPath.h"

using namespace ov::audioprocessor;

RuvoSigPath::RuvoSigPath() : chain(new CFxs()), grapher(new ov::detail::ConcreteSigpathGroupGrapher()) {
    chain->Activate();
    // With ownership on, taking an effect out of the chain also deletes it, which clearFxs relies
    // on.
    chain->ownsItems = true;
}

RuvoSigPath::~RuvoSigPath() {
    // Detached while the processors still exist, so the grapher is never left with groups over
    // deleted effects.
    grapher->SetProcessorGroup(nullptr);
    delete grapher;
    grapher = nullptr;
    // The chain owns its effects; a destructor of a group alone would leave them behind.
    clearFxs(false);
    delete chain;
    chain = nullptr;
}

// Null, a splitter or a MIDI wrapper is taken as given. Anything else is looked up, and the
// selection becomes the chain's own entry for it. When nothing matches, the old selection stays,
// but the observers are told all the same, with n passed on unchanged.
void RuvoSigPath::SetSelectedProcessor(AudioProcessor* p, int n) {
    if (!p || p->isSplitter() || dynamic_cast<CFxMidiDeco*>(p)) {
        selected = p;
    } else {
        bool found = false;
        // The chain holds a mixer through its group base while callers name it by its effect
        // base: the processor's own comparison knows both.
        auto visit = [&](AudioProcessor* e) {
            if (found || !e) return;
            auto* d = dynamic_cast<CFxMidiDeco*>(e);
            // A caller may name the effect inside a wrapper; the wrapper is then what gets
            // selected.
            if ((d && static_cast<AudioProcessor*>(d->wrapped().get()) == p) || e == p || *e == *p) {
                selected = e;
                found = true;
            }
        };
        for (size_t i = 0; i < chain->size() && !found; ++i) {
            AudioProcessor* child = chain->at(int(i));
            if (child && child->isSplitter()) {
                auto* g = dynamic_cast<AudioProcessorGroup*>(child);
                for (size_t k = 0; g && k < g->size() && !found; ++k)
                    if (auto* path = dynamic_cast<AudioProcessorGroup*>(g->at(int(k))))
                        for (size_t j = 0; j < path->size() && !found; ++j) visit(path->at(int(j)));
            } else {
                visit(child);
            }
        }
    }
    // Iterates over a copy, so an observer may add or remove observers during its callback.
    auto copy = m_observers;
    for (auto* o : copy) o->SelectedProcessorChanged(n);
}

// Returns {0, 0, position} for the main chain and {0, path + 1, position} inside a splitter: the
// fourth main effect gives {0, 0, 3}, the third effect of the first path {0, 1, 2}. Null or an
// unknown processor gives {-1, -1, -1}.
std::tuple<int, int, int> RuvoSigPath::PathOfProcessor(AudioProcessor* p) const {
    std::tuple<int, int, int> r{-1, -1, -1};
    if (!p) return r;
    for (int i = 0; i < int(chain->size()); ++i) {
        AudioProcessor* child = chain->at(i);
        if (!child) continue;
        if (*child == *p) return {0, 0, i};
        // A match in a path is only noted and the walk goes on, so a later match on the main chain
        // still wins.
        if (child->isSplitter())
            if (auto* g = dynamic_cast<AudioProcessorGroup*>(child))
                for (int j = 0; j < int(g->size()); ++j)
                    if (auto* path = dynamic_cast<AudioProcessorGroup*>(g->at(j)))
                        for (int k = 0; k < int(path->size()); ++k)
                            if (path->at(k) && *path->at(k) == *p) r = {0, j + 1, k};
    }
    return r;
}

// Visits by group, then channel, then position. Setting the flag ends the whole walk, not just the
// current channel.
void RuvoSigPath::ForEachProcessor(const std::function<void(const ov::FxIndex&, AudioProcessor*, bool&)>& visitor) {
    const auto& list = grapher->GetGroupList();
    bool stop = false;
    for (int g = 0; g < int(list.size()); ++g)
        for (int ch = 0; ch < list[size_t(g)]->ChannelCount(); ++ch)
            for (int i = 0; i < list[size_t(g)]->SizeOfChannel(ch); ++i) {
                visitor(ov::FxIndex{g, ch, i}, list[size_t(g)]->GetProcessor(ch, i), stop);
                if (stop) return;
            }
}

CFx* RuvoSigPath::GetFxFromSigPath(const ov::FxIndex& index) {
    auto it = grapher->GetGroup(index.group);
    // Only the group is checked here; channel and index go to the group as they are.
    if (it == grapher->GetGroupList().end()) {
        OV_ENGINE_LOG(4, "RuvoSigPath::GetFxFromSigPath error, group: %d is out of size: %d", index.group,
                      grapher->GetGroupSize());
        return nullptr;
    }
    return dynamic_cast<CFx*>((*it)->GetProcessor(index.channel, index.index));
}

CFx* RuvoSigPath::GetFxFromSigPathNoDecay(const ov::FxIndex& index) {
    auto it = grapher->GetGroup(index.group);
    if (it == grapher->GetGroupList().end()) {
        OV_ENGINE_LOG(2, "RuvoSigPath::GetFxFromSigPathNoDecay error, group: %d is out of size: %d", index.group,
                      grapher->GetGroupSize());
        return nullptr;
    }
    return dynamic_cast<CFx*>((*it)->GetProcessorNoDecay(index.channel, index.index));
}

// Counts splitters, since each mixer belongs to one.
int RuvoSigPath::NumOfMixer() const {
    int n = 0;
    for (size_t i = 0; i < chain->size(); ++i)
        if (chain->at(int(i)) && chain->at(int(i))->isSplitter()) ++n;
    return n;
}

void RuvoSigPath::clearFxs(bool keepSplitters) {
    // The mixers sit after their splitters and go first; a block between the two removals
    // must not reach a deleted mixer.
    for (size_t i = 0; i < chain->size(); ++i)
        if (auto* s = dynamic_cast<ov::Splitter*>(chain->at(int(i)))) s->detachMixer();
    // Backwards, so that a removal does not shift the entries still to be visited.
    for (int i = int(chain->size()) - 1; i >= 0; --i) {
        AudioProcessor* child = chain->at(i);
        if (child && child->isSplitter()) {
            if (auto* g = dynamic_cast<AudioProcessorGroup*>(child)) {
                for (int k = int(g->size()) - 1; k >= 0; --k) {
                    if (auto* path = dynamic_cast<AudioProcessorGroup*>(g->at(k))) {
                        // The path must own its effects at this point, or removing them would
                        // leave them undeleted.
                        path->ownsItems = true;
                        for (int j = int(path->size()) - 1; j >= 0; --j) path->Remove(j);
                    }
                    // The path chain itself goes too; nothing else holds it.
                    g->ownsItems = true;
                    g->Remove(k);
                    g->ownsItems = false;
                }
            }
            // A kept splitter stays in the chain with its paths emptied and removed; its mixer is
            // not a splitter and goes with the other effects.
            if (keepSplitters) continue;
        }
        chain->Remove(i);
    }
}

// Calls fn for the positions of channels 0 and 1 in each group. The lookup can yield null, so fn
// must accept it.
void ov::sigpath::SigpathOperator::ForAllSigpath(RuvoSigPath* sp, const std::function<void(CFx*)>& fn) {
    if (!sp || !fn) return;
    for (int g = 0; g < sp->grapher->GetGroupSize(); ++g) {
        auto it = sp->grapher->GetGroup(g);
        if (it == sp->grapher->GetGroupList().end()) continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (*it)->GetFxSize(ch); ++i) fn(sp->GetFxFromSigPath(ov::FxIndex{g, ch, i}));
    }
}
