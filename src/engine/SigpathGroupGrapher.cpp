/*
 * Builds the flat group list from a processor chain and edits chain and list together.
 * SetProcessorGroup walks the chain once and creates the groups; the later operations change the
 * underlying containers and then patch the affected entries, without a rebuild. The first group is
 * expected to end with the splitter, because LookupSplitter finds it there, and that splitter's
 * middle list holds the middle sections. Two operations mirror each other:
 * SplitMiddleFxOrMoveGroup takes an effect from a lane into the middle, and
 * SplitDualPathOrMoveFxGroup takes one from the middle into a lane.
 */
#include "engine/SigpathGroupGrapher.h"

#include <algorithm>

using namespace ov::audioprocessor;

namespace ov {

// Each group picks its own JSON form through Accept, and the array keeps the list order. With no
// groups nothing is appended, so the result is a JSON null and not an empty array.
Json::Value SigpathGroupGrapherSerializer::Serialize(const SigpathGroupGrapher& grapher) const {
    Json::Value v;
    for (const auto& g : grapher.GetGroupList()) v.append(g->Accept(*this));
    return v;
}

namespace detail {

namespace {

// Wraps a lane effect as a middle effect; null when it cannot be wrapped.
std::unique_ptr<MiddleFx> wrap(AudioProcessor* e) {
    // The factory reports failure by throwing. Turning that into null lets the callers give up
    // with a plain false.
    try {
        return MiddleFxFactory().Create(e);
    } catch (const std::exception& ex) {
        OV_ENGINE_LOG(2, "SigpathGroupGrapher error, %s", ex.what());
        return nullptr;
    }
}

// Both casts pass null on, so a null group, or an entry k that is not itself a group, gives null.
AudioProcessorGroup* pathOf(AudioProcessor* group, int k) {
    auto* g = dynamic_cast<AudioProcessorGroup*>(group);
    return g ? dynamic_cast<AudioProcessorGroup*>(g->at(k)) : nullptr;
}

} // namespace

// Destroys the groups from last to first, an order that the vector's own destructor does not
// promise.
ConcreteSigpathGroupGrapher::~ConcreteSigpathGroupGrapher() {
    while (!groupList.empty()) groupList.pop_back();
}

// An index out of range, negative ones included, gives end(), which callers must compare against
// before dereferencing.
SigpathGroupList::const_iterator ConcreteSigpathGroupGrapher::GetGroup(int i) const {
    return (i >= 0 && i < int(groupList.size())) ? groupList.begin() + i : groupList.end();
}
SigpathGroupList::iterator ConcreteSigpathGroupGrapher::GetGroup(int i) {
    return (i >= 0 && i < int(groupList.size())) ? groupList.begin() + i : groupList.end();
}

// Gives a group only when the first two entries are lanes and at least one of them has an item.
// Two empty lanes give null, so an unused splitter gets no dual entry in the list.
std::unique_ptr<SigpathGroup> ConcreteSigpathGroupGrapher::ProcessDualPathGroup(AudioProcessorGroup* g) const {
    if (!g || g->size() < 2) return nullptr;
    auto* a = dynamic_cast<AudioProcessorGroup*>(g->at(0));
    auto* b = dynamic_cast<AudioProcessorGroup*>(g->at(1));
    if (!a || !b || (a->size() == 0 && b->size() == 0)) return nullptr;
    return std::make_unique<SigpathGroupDual>(a, b);
}

// The first entry of the mixer must be a CFxs, which becomes the post-mix range. It may be empty:
// the group then has just the mixer's slot.
std::unique_ptr<SigpathGroup> ConcreteSigpathGroupGrapher::ProcessMixerPathGroup(AudioProcessor* p) const {
    auto* g = dynamic_cast<AudioProcessorGroup*>(p);
    if (!g || g->size() == 0) return nullptr;
    auto* post = dynamic_cast<CFxs*>(g->at(0));
    if (!post) return nullptr;
    return std::make_unique<SigpathGroupMixer>(post, 0, int(post->size()), p);
}

// A null group empties the view and counts as success. Otherwise n marks where the next single
// range starts. For a chain [A, B, splitter, mixer] the list becomes a single group [0, 3) that
// ends with the splitter, then the dual and middle groups, then the mixer group.
bool ConcreteSigpathGroupGrapher::SetProcessorGroup(AudioProcessorGroup* group) {
    if (!group) {
        processorGroup = nullptr;
        groupList.clear();
        return true;
    }
    // The new list is built on the side, and the old groups stay in place until the swap.
    SigpathGroupList L;
    int n = 0;
    bool seen = false;
    const int count = int(group->size());
    for (int i = 0; i < count; ++i) {
        AudioProcessor* item = group->at(i);
        if (!item) continue;
        if (item->isSplitter()) {
            // The end i + 1 takes the splitter into the range, which is what LookupSplitter
            // depends on.
            if (n <= i) L.push_back(std::make_unique<SigpathGroupSingle>(group, n, i + 1));
            if (auto d = ProcessDualPathGroup(dynamic_cast<AudioProcessorGroup*>(item))) L.push_back(std::move(d));
            if (auto* sp = dynamic_cast<Splitter*>(item)) {
                MiddleFxGroup& mg = sp->middleFxGroup;
                MiddleFxGroup::List::iterator p, end;
                {
                    std::lock_guard<std::mutex> g(mg.mutex);
                    p = mg.fxs.begin();
                }
                {
                    std::lock_guard<std::mutex> g(mg.mutex);
                    end = mg.fxs.end();
                }
                // Pairs each mix input with the next split output and makes one middle group of
                // the two ends and what lies between. The lanes behind that split output follow as
                // a dual group if they hold anything, and the search goes on after it. An end
                // without its partner stops the loop.
                while (p != end) {
                    auto m = std::find_if(p, end, [](auto& e) { return e->IsMixInput(); });
                    if (m == end) break;
                    auto s = std::find_if(p, end, [](auto& e) { return e->IsSplitOutput(); });
                    if (s == end) break;
                    L.push_back(std::make_unique<SigpathGroupMiddleFx>(&mg, m, s));
                    if (auto* ms = dynamic_cast<MiddleFxSplitter*>(s->get()))
                        if (auto d = ProcessDualPathGroup(ms->group())) L.push_back(std::move(d));
                    p = std::next(s);
                }
            }
            n = i + 1;
            seen = true;
        } else if (item->isMixer()) {
            if (auto m = ProcessMixerPathGroup(item)) L.push_back(std::move(m));
        }
    }
    // Without a splitter the whole chain is one group. An empty chain gives the range [0, 0), so
    // the list still has an entry to insert into.
    if (!seen) L.push_back(std::make_unique<SigpathGroupSingle>(group, 0, count));
    // After the swap L holds the old groups, which are destroyed only once the new list and the
    // new chain pointer are in place.
    groupList.swap(L);
    processorGroup = group;
    L.clear();
    return true;
}

bool ConcreteSigpathGroupGrapher::Insert(AudioProcessor* p, const FxIndex& a) {
    auto it = GetGroup(a.group);
    if (!p || it == groupList.end()) return false;
    return (*it)->Insert(p, a.channel, a.index);
}

bool ConcreteSigpathGroupGrapher::Replace(AudioProcessor* p, const FxIndex& a) {
    auto it = GetGroup(a.group);
    if (!p || it == groupList.end()) return false;
    return (*it)->Replace(p, a.channel, a.index);
}

// The result tells only whether the processor was removed; dropping the emptied group does not
// affect it. With keepGroup the empty group stays, and RemoveGroupWhenEmpty can take it out later.
bool ConcreteSigpathGroupGrapher::Remove(const FxIndex& a, bool keep, bool keepGroup) {
    auto it = GetGroup(a.group);
    if (it == groupList.end()) return false;
    const bool r = (*it)->Remove(a.channel, a.index, keep);
    if (!keepGroup && (*it)->IsEmpty()) SigpathGroupRemove{groupList}(a.group);
    return r;
}

// Puts the splitter at index and the mixer right behind it, then replaces the enclosing group by a
// single, a dual and a mixer group. With begin 0 and index 2 the splitter lands at 2, the mixer at
// 3, and the single group covers [0, 3). The splitter must bring two lanes with at least one item
// between them, since otherwise there is no dual group and the result is false.
bool ConcreteSigpathGroupGrapher::InsertSplitterMixer(int index, AudioProcessor* splitter, AudioProcessor* mixer) {
    if (!splitter || !mixer) return false;
    int gi = -1;
    for (int k = int(groupList.size()) - 1; k >= 0; --k) {
        auto* c = dynamic_cast<ConcreteSigpathGroup*>(groupList[size_t(k)].get());
        // The upper bound is inclusive so that an index just past the last item, meaning append,
        // also finds its group. Middle groups fail the cast and are passed over.
        if (c && c->GetBeginIndex() <= index && index <= c->GetEndIndex()) {
            gi = k;
            break;
        }
    }
    if (gi < 0) return false;
    auto* G = dynamic_cast<ConcreteSigpathGroup*>(groupList[size_t(gi)].get());
    AudioProcessorGroup* chain = G->Sigpath();
    if (!chain || index > int(chain->size())) return false;
    if (!G->Insert(splitter, 0, index - G->GetBeginIndex())) return false;
    chain->Insert(index + 1, mixer);
    SigpathGroupList made;
    made.push_back(std::make_unique<SigpathGroupSingle>(chain, G->GetBeginIndex(), index + 1));
    auto dual = ProcessDualPathGroup(dynamic_cast<AudioProcessorGroup*>(splitter));
    if (!dual) return false;
    made.push_back(std::move(dual));
    if (auto m = ProcessMixerPathGroup(mixer)) made.push_back(std::move(m));
    // G is destroyed here and must not be used below. Its replacements go in at the same position,
    // in signal order.
    groupList.erase(groupList.begin() + gi);
    for (size_t k = 0; k < made.size(); ++k) groupList.insert(groupList.begin() + gi + int(k), std::move(made[k]));
    return true;
}

// Flattens the view back to one chain: the chosen lane of each dual group and the middle effects
// move in front of the splitter, then splitter and mixer are removed. The first group must be a
// type 0 group that ends with the splitter; otherwise nothing is touched.
bool ConcreteSigpathGroupGrapher::RemoveSplitterMixer(SigpathGroup::PathNo pathNo) {
    if (groupList.empty()) return false;
    SigpathGroup* F = groupList.front().get();
    auto* FC = dynamic_cast<ConcreteSigpathGroup*>(F);
    if (!FC || F->Type() != 0 || F->SizeOfChannel(0) == 0) return false;
    const int s = F->SizeOfChannel(0) - 1;
    AudioProcessorGroup* chain = FC->Sigpath();
    if (!chain || !chain->at(s) || !chain->at(s)->isSplitter()) return false;
    // Tracks the splitter as items are inserted ahead of it. With [A, splitter, mixer], a kept
    // lane [X, Y], middle effect M and a kept lane [Z], it goes from 1 to 2, 3 and 5, and the
    // chain reads A, X, Y, M, Z, splitter, mixer.
    int at = s;
    // Runs from the last group to the first because each insert happens at s and pushes the
    // earlier ones to the right, so the final order is the signal order. The mixer group matches
    // neither cast and is handled below.
    for (int k = int(groupList.size()) - 1; k >= 1; --k) {
        SigpathGroup* g = groupList[size_t(k)].get();
        if (auto* m = dynamic_cast<SigpathGroupMiddleFx*>(g)) {
            const int n = m->SizeOfChannel(0);
            for (int j = n - 1; j >= 0; --j) {
                AudioProcessor* e = m->GetProcessor(0, j);
                m->Remove(0, j, true);
                if (e) chain->Insert(s, e);
            }
            at += n;
        } else if (auto* d = dynamic_cast<SigpathGroupDual*>(g)) {
            AudioProcessorGroup* lane = d->Path(pathNo == SigpathGroup::SecondPath ? 1 : 0);
            if (!lane) return false;
            const int moved = int(lane->size());
            // Ownership is switched off while the items change container, so that taking them out
            // of the lane leaves them alive for the chain. It must be restored afterwards.
            lane->ownsItems = false;
            for (int i = moved - 1; i >= 0; --i) {
                AudioProcessor* item = lane->at(i);
                lane->Remove(i);
                chain->Insert(s, item);
            }
            lane->ownsItems = true;
            at += moved;
        }
    }
    // The groups refer to the lanes and the middle list, which go away with the splitter, so they
    // have to be released first.
    groupList.clear();
    // The splitter goes with the lanes that were not kept and its middle list.
    chain->Remove(at);
    // With the splitter gone, the mixer behind it has moved up to the same index.
    if (auto* mixerGroup = dynamic_cast<AudioProcessorGroup*>(chain->at(at))) {
        if (auto* post = pathOf(mixerGroup, 0)) {
            post->ownsItems = false;
            // The index stays put after a removal, because the next item slides into slot i. Items
            // that are not a CFx are stepped over and remain with the mixer.
            for (int i = 0; i < int(post->size());) {
                AudioProcessor* item = post->at(i);
                if (dynamic_cast<CFx*>(item)) {
                    post->Remove(i);
                    chain->Insert(int(chain->size()), item);
                } else {
                    ++i;
                }
            }
            post->ownsItems = true;
        }
    }
    // The rescued effects were appended at the end of the chain, so the mixer's index has not
    // changed.
    chain->Remove(at);
    groupList.push_back(std::make_unique<SigpathGroupSingle>(chain, 0, int(chain->size())));
    return true;
}

void ConcreteSigpathGroupGrapher::ClearAndMergeGroup() {
    // Empty groups go first, because dropping one can make two groups of equal type neighbours:
    // types 0, 1, 2, 1, 0 with an empty middle group become 0, 1, 1, 0, and the two duals can then
    // merge.
    groupList.erase(std::remove_if(groupList.begin(), groupList.end(), [](auto& g) { return g->IsEmpty(); }),
                    groupList.end());
    SigpathGroupeMergeConsecutive merger;
    size_t i = 0;
    while (i + 1 < groupList.size()) {
        SigpathGroup& X = *groupList[i];
        SigpathGroup& Y = *groupList[i + 1];
        std::unique_ptr<SigpathGroup> merged = X.Type() == Y.Type() ? merger.Merge(X, Y) : nullptr;
        // The position does not advance after a merge, so the merged group is compared with its
        // new neighbour too. X and Y are both destroyed here and must not be used again.
        if (merged) {
            groupList[i + 1].reset();
            groupList.erase(groupList.begin() + long(i) + 1);
            groupList[i] = std::move(merged);
        } else {
            ++i;
        }
    }
}

// Looks only at the last slot of the first group. Null means that the list is empty, that its
// first group is of another type or has lost its chain, or that no Splitter stands at that place.
Splitter* ConcreteSigpathGroupGrapher::LookupSplitter() const {
    if (groupList.empty()) return nullptr;
    SigpathGroup* F = groupList.front().get();
    if (F->Type() != 0 || F->SizeOfChannel(0) < 1) return nullptr;
    auto* FC = dynamic_cast<ConcreteSigpathGroup*>(F);
    if (!FC || !FC->Sigpath()) return nullptr;
    AudioProcessor* last = F->GetProcessor(0, F->SizeOfChannel(0) - 1);
    if (!last || !last->isSplitter()) return nullptr;
    return dynamic_cast<Splitter*>(last);
}

// Moves the lane effect at the address into the middle; cut is the place in the other lane where
// that lane is divided. At the outer edges of the dual group the effect joins a neighbouring
// section or opens a new one, and elsewhere the group is split in two. The dual group needs a
// neighbour on both sides.
bool ConcreteSigpathGroupGrapher::SplitMiddleFxOrMoveGroup(const FxIndex& a, int cut) {
    const int g = a.group, c = a.channel, i = a.index;
    if (g < 0 || (c != 0 && c != 1) || i < 0 || cut < 0 || g >= int(groupList.size())) return false;
    auto* D = dynamic_cast<SigpathGroupDual*>(groupList[size_t(g)].get());
    if (!D || g == 0 || g == int(groupList.size()) - 1) return false;
    SigpathGroup* prev = groupList[size_t(g - 1)].get();
    SigpathGroup* next = groupList[size_t(g + 1)].get();
    AudioProcessorGroup* laneC = D->Path(c);
    AudioProcessorGroup* other = D->Path(1 - c);
    if (!laneC || !other) return false;

    // The effect stands first behind the splitter. With lanes [X, Y] and [Z] and X chosen, the
    // splitter's own lanes end up empty, X becomes a middle section, and [Y] and [Z] continue
    // behind it. The group types 0, 1, 0 turn into 0, 2, 1, 0.
    if (i == 0 && cut == 0 && prev->Type() == 0) {
        Splitter* sp = LookupSplitter();
        if (!sp) return false;
        AudioProcessor* e = D->GetProcessor(c, 0);
        // Only a CFxMidiDeco may go to the middle. Testing before the removal leaves the lane
        // untouched when the effect is refused.
        if (!dynamic_cast<CFxMidiDeco*>(e)) return false;
        D->Remove(c, 0, true);
        std::unique_ptr<MiddleFx> w = wrap(e);
        if (!w) return false;
        auto S = std::make_unique<MiddleFxSplitter>();
        AudioProcessorGroup* A = S->subPath(0);
        AudioProcessorGroup* B = S->subPath(1);
        moveItems(*D->Path(0), *A, 0);
        moveItems(*D->Path(1), *B, 0);
        MiddleFxGroup section;
        section.fxs.push_back(std::make_unique<MiddleFxMixer>());
        auto mIt = section.fxs.begin();
        section.fxs.push_back(std::move(w));
        section.fxs.push_back(std::move(S));
        auto sIt = std::prev(section.fxs.end());
        // Splicing moves the list nodes themselves, so mIt and sIt stay valid and can mark the
        // ends of the new group.
        sp->middleFxGroup.splice(sp->middleFxGroup.fxs.begin(), section);
        // The assignment destroys the dual group, so D is dead from here on. The new lanes A and B
        // belong to the middle splitter.
        groupList[size_t(g)] = std::make_unique<SigpathGroupMiddleFx>(&sp->middleFxGroup, mIt, sIt);
        groupList.insert(groupList.begin() + g + 1, std::make_unique<SigpathGroupDual>(A, B));
        return true;
    }

    const int lastIndex = int(laneC->size()) - 1;
    // An effect at the edge next to an existing section moves into it: the first one goes to the
    // end of the previous section, the last one to the front of the next. With lanes [X, Y] and
    // [Z], index 1 and cut 1 send Y to the next section.
    if ((i == 0 && cut == 0 && prev->Type() == 2) || (i == lastIndex && cut == int(other->size()) && next->Type() == 2)) {
        auto* T = dynamic_cast<SigpathGroupMiddleFx*>(i == 0 ? prev : next);
        if (!T) return false;
        AudioProcessor* e = D->GetProcessor(c, i);
        if (!dynamic_cast<CFxMidiDeco*>(e)) return false;
        D->Remove(c, i, true);
        if (!T->Insert(e, 0, i == 0 ? T->SizeOfChannel(0) : 0)) {
            // Could not be wrapped (and the factory has released it): nothing more to do.
            return false;
        }
        if (D->IsEmpty()) SigpathGroupRemove{groupList}(g);
        return true;
    }
    return D->Accept(SigpathGroupSplitMiddleFxOrMoveGroup(groupList, *this), a, cut);
}

// Divides both lanes around the effect. With lanes [X, Y, Z] and [U, V], index 1 and cut 1, the
// old lanes keep [X] and [U], Y becomes the middle section, and the new lanes get [Z] and [V]. A
// cut equal to the other lane's size is allowed and moves nothing from that lane.
bool SigpathGroupSplitMiddleFxOrMoveGroup::Split(SigpathGroupDual& D, const FxIndex& a, int cut) const {
    const int c = a.channel, i = a.index;
    AudioProcessorGroup* P = D.Path(c);
    AudioProcessorGroup* O = D.Path(1 - c);
    if (!P || !O || i >= int(P->size()) || cut > int(O->size())) return false;
    Splitter* sp = grapher.LookupSplitter();
    if (!sp) return false;
    int g = -1;
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].get() == &D) g = int(k);
    if (g < 0 || g + 1 >= int(list.size())) return false;
    SigpathGroup* next = list[size_t(g + 1)].get();
    if (next->Type() != 0 && next->Type() != 2) return false;
    if (!dynamic_cast<CFxMidiDeco*>(P->at(i))) return false;

    auto M = std::make_unique<MiddleFxMixer>();
    auto S = std::make_unique<MiddleFxSplitter>();
    // Taking the sub-paths by c keeps lane numbers: what followed the effect in lane c continues
    // in lane c of the new splitter.
    AudioProcessorGroup* P2 = S->subPath(c);
    AudioProcessorGroup* O2 = S->subPath(1 - c);
    if (!P2 || !O2) return false;

    // The tail leaves first, so the effect is the last item of its lane when it is taken out.
    moveItems(*P, *P2, 0, i + 1);
    AudioProcessor* item = P->at(i);
    P->ownsItems = false;
    P->Remove(i);
    P->ownsItems = true;
    std::unique_ptr<MiddleFx> w = wrap(item);
    if (!w) return false;
    moveItems(*O, *O2, 0, cut);

    MiddleFxGroup& mg = sp->middleFxGroup;
    const bool toMixer = next->Type() == 0;
    MiddleFxGroup::List::iterator before;
    // A following type 0 group means that no section comes after this one, so the new entries go
    // to the end of the middle list. Otherwise they go ahead of the next section's mix input.
    if (toMixer) {
        std::lock_guard<std::mutex> l(mg.mutex);
        before = mg.fxs.end();
    } else {
        before = static_cast<SigpathGroupMiddleFx*>(next)->First();
    }
    // Two middle groups need a dual group between them, even an empty one. In front of the mixer
    // it is left out when both new lanes are empty.
    const bool makeDual = !toMixer || P2->size() > 0 || O2->size() > 0;
    // Both lanes are read before S is moved into the list, since the pointer is null afterwards.
    AudioProcessorGroup* sub0 = S->subPath(0);
    AudioProcessorGroup* sub1 = S->subPath(1);
    MiddleFxGroup::List::iterator mIt, sIt;
    {
        std::lock_guard<std::mutex> l(mg.mutex);
        // The three inserts use the same position, so the entries end up in call order: mix input,
        // effect, split output.
        mIt = mg.fxs.insert(before, std::move(M));
    }
    {
        std::lock_guard<std::mutex> l(mg.mutex);
        mg.fxs.insert(before, std::move(w));
    }
    {
        std::lock_guard<std::mutex> l(mg.mutex);
        sIt = mg.fxs.insert(before, std::move(S));
    }
    auto pos = list.begin() + g + 1;
    // Inserting may reallocate the vector, so the second insert starts from the returned iterator
    // and not from the old one.
    pos = list.insert(pos, std::make_unique<SigpathGroupMiddleFx>(&mg, mIt, sIt));
    if (makeDual) list.insert(pos + 1, std::make_unique<SigpathGroupDual>(sub0, sub1));
    return true;
}

bool SigpathGroupDual::Accept(const SigpathGroupSplitMiddleFxOrMoveGroup& v, const FxIndex& address, int cut) {
    return v.Split(*this, address, cut);
}

// Moves middle effect i into the given lane, 0 or 1. An effect at the edge goes to the lanes next
// to the section, which get a dual group if they had none; one from the inside cuts the section in
// two.
bool ConcreteSigpathGroupGrapher::SplitDualPathOrMoveFxGroup(const FxIndex& a, int lane) {
    const int g = a.group, i = a.index;
    if (g < 0 || g >= int(groupList.size())) return false;
    auto* M = dynamic_cast<SigpathGroupMiddleFx*>(groupList[size_t(g)].get());
    if (!M || (lane != 0 && lane != 1) || g == 0) return false;
    const int prevType = groupList[size_t(g - 1)]->Type();
    const int nextType = g + 1 < int(groupList.size()) ? groupList[size_t(g + 1)]->Type() : -1;
    const int n = M->SizeOfChannel(0);
    // Checks the address before each case changes anything. It matters for an empty section too,
    // where index -1 would equal n - 1.
    auto take = [&]() -> AudioProcessor* {
        if (a.channel != 0 || i < 0 || i >= n) return nullptr;
        return M->GetProcessor(0, i);
    };

    // No dual group stands between the splitter and this section, so the effect goes into the
    // splitter's own lanes and a dual group is added for them. This pushes the section to g + 1,
    // where it is removed if it has become empty.
    if (i == 0 && prevType == 0) {
        Splitter* sp = LookupSplitter();
        if (!sp) return false;
        AudioProcessor* e = take();
        if (!e) return false;
        AudioProcessorGroup* p0 = pathOf(sp->asProcessor(), 0);
        AudioProcessorGroup* p1 = pathOf(sp->asProcessor(), 1);
        AudioProcessorGroup* target = lane == 1 ? p1 : p0;
        if (!p0 || !p1) return false;
        M->Remove(0, i, true);
        target->Insert(0, e);
        groupList.insert(groupList.begin() + g, std::make_unique<SigpathGroupDual>(p0, p1));
        if (M->IsEmpty()) SigpathGroupRemove{groupList}(g + 1);
        return true;
    }
    // Moves to the end of the previous lanes or to the front of the next ones. If the only effect
    // of a section lies between two dual groups, index 0 decides and it goes to the previous one.
    if ((i == 0 && prevType == 1) || (i == n - 1 && nextType == 1)) {
        auto* T = dynamic_cast<SigpathGroupDual*>(groupList[size_t(i == 0 ? g - 1 : g + 1)].get());
        if (!T) return false;
        AudioProcessor* e = take();
        if (!e) return false;
        AudioProcessorGroup* target = T->Path(lane == 1 ? 1 : 0);
        if (!target) return false;
        M->Remove(0, i, true);
        target->Insert(i == 0 ? int(target->size()) : 0, e);
        if (M->IsEmpty()) SigpathGroupRemove{groupList}(g);
        return true;
    }
    // The lanes of the section's closing splitter are not in the list yet, so a dual group is made
    // for them behind the section.
    if (i == n - 1 && nextType != 1) {
        AudioProcessor* e = take();
        if (!e) return false;
        auto* ms = dynamic_cast<MiddleFxSplitter*>(M->Last()->get());
        if (!ms || !ms->subPath(lane)) return false;
        M->Remove(0, i, true);
        ms->subPath(lane)->Insert(0, e);
        groupList.insert(groupList.begin() + g + 1, std::make_unique<SigpathGroupDual>(ms->subPath(0), ms->subPath(1)));
        return true;
    }
    AudioProcessor* e = take();
    if (!e) return false;
    MiddleFxGroup* mg = M->List();
    // The effect sits i + 1 steps after the mix input, so i + 2 is the entry behind it. The
    // iterator is taken before the removal, while the count still holds. In [mixer, X, Y, Z,
    // splitter] with index 1 it points at Z.
    auto after = std::next(M->First(), i + 2);
    const auto first = M->First();
    const auto last = M->Last();
    M->Remove(0, i, true);
    MiddleFxGroup section;
    // Split output first and mix input second, since the one closes the front half and the other
    // opens the back half. Taking Y from the example leaves mixer, X, splitter, mixer, Z,
    // splitter, with Y in a dual group between the halves.
    section.fxs.push_back(std::make_unique<MiddleFxSplitter>());
    auto sIt = section.fxs.begin();
    auto* S = static_cast<MiddleFxSplitter*>(sIt->get());
    S->subPath(lane)->Insert(0, e);
    section.fxs.push_back(std::make_unique<MiddleFxMixer>());
    auto mIt = std::prev(section.fxs.end());
    mg->splice(after, section);
    SigpathGroupList made;
    made.push_back(std::make_unique<SigpathGroupMiddleFx>(mg, first, sIt));
    made.push_back(std::make_unique<SigpathGroupDual>(S->subPath(0), S->subPath(1)));
    made.push_back(std::make_unique<SigpathGroupMiddleFx>(mg, mIt, last));
    // M dies with this entry, which is why its ends were copied to first and last beforehand.
    groupList.erase(groupList.begin() + g);
    for (size_t k = 0; k < made.size(); ++k) groupList.insert(groupList.begin() + g + int(k), std::move(made[k]));
    return true;
}

// Position 0 is refused, because the first group carries the splitter.
bool ConcreteSigpathGroupGrapher::RemoveGroupWhenEmpty(int position) {
    if (position <= 0 || position >= int(groupList.size())) return false;
    SigpathGroup* G = groupList[size_t(position)].get();
    if (!G->IsEmpty()) return false;
    // An empty section right behind the first group has no dual group before it. One is inserted
    // for the splitter's own lanes, so that the section stands between two duals, and the removal
    // then applies to position + 1. Types 0, 2, 1, 0 first become 0, 1, 2, 1, 0.
    if (G->Type() == 2 && groupList[size_t(position - 1)]->Type() == 0) {
        if (position + 1 >= int(groupList.size()) || groupList[size_t(position + 1)]->Type() != 1) return false;
        Splitter* sp = LookupSplitter();
        if (!sp) return false;
        AudioProcessorGroup* p0 = pathOf(sp->asProcessor(), 0);
        AudioProcessorGroup* p1 = pathOf(sp->asProcessor(), 1);
        if (!p0 || !p1) return false;
        groupList.insert(groupList.begin() + position, std::make_unique<SigpathGroupDual>(p0, p1));
        return SigpathGroupRemove{groupList}(position + 1);
    }
    return SigpathGroupRemove{groupList}(position);
}

} // namespace detail
} // namespace ov
