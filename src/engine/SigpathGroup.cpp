/*
 * Presents a signal graph as a list of groups, each addressed by channel and local index, over
 * processor chains and a middle-effect list that the groups refer to but do not copy. Chain groups
 * keep their index ranges right by observing insertions and removals, while middle groups count
 * the entries between two list iterators. Accept turns a group into JSON through the serializer's
 * delegate. Removing a group clears it and merges its neighbours in an order that depends on its
 * kind, since neighbouring groups can rest on the same entries.
 */
#include "engine/SigpathGroup.h"

#include <stdexcept>

using namespace ov::audioprocessor;

namespace ov {

// Covers begin up to but not including end. Empty slots and effects that serialize to null are
// left out, so positions in the array can differ from those in the chain; a null chain gives an
// empty array.
Json::Value SerializeSigpath(const AudioProcessorGroup* g, const SigpathGroupGrapherSerializeDelegate& d, int begin,
                             int end) {
    Json::Value arr(Json::arrayValue);
    if (!g) return arr;
    for (int i = begin; i < end; ++i) {
        AudioProcessor* p = g->at(i);
        if (!p) continue;
        Json::Value v = d.Serialize(*p);
        if (!v.isNull()) arr.append(v);
    }
    return arr;
}

namespace detail {

// Moves the items from fromBegin on and keeps their order by taking them from the back and
// inserting at one fixed place. Moving x, y, z into a, b at 2 gives a b z, then a b y z, then a b
// x y z. Ownership is off meanwhile so that Remove() detaches items instead of deleting them.
void moveItems(AudioProcessorGroup& from, AudioProcessorGroup& to, int at, int fromBegin) {
    from.ownsItems = false;
    for (int k = int(from.size()) - 1; k >= fromBegin; --k) {
        AudioProcessor* item = from.at(k);
        from.Remove(k);
        to.Insert(at, item);
    }
    from.ownsItems = true;
}

// ---------------------------------------------------------------- ConcreteSigpathGroup

ConcreteSigpathGroup::ConcreteSigpathGroup(AudioProcessorGroup* g, int begin, int end)
    : sigpath(g), beginIndex(begin), endIndex(end) {
    // Both checks come before AddObserver, so a failed construction leaves no pointer behind in
    // the chain.
    if (!g) throw std::logic_error("ConcreteSigpathGroup::ctor, sigpath should not be nullptr");
    if (end < begin) throw std::logic_error("ConcreteSigpathGroup::ctor, wrong index range");
    g->AddObserver(this);
}

ConcreteSigpathGroup::~ConcreteSigpathGroup() {
    if (sigpath) sigpath->RemoveObserver(this);
}

// For a range of 2 to 5, an insertion at 1 gives 3 to 6, while one at 2 or 3 gives 2 to 6. The
// test against count, which takes the new item as included, lets a group at the chain's end grow
// on an append: end 8 with 9 items becomes 9. Where ranges 0 to 3 and 3 to 6 meet, an insertion at
// 3 joins the later one.
void ConcreteSigpathGroup::EntryInserted(int a, AudioProcessor*) {
    if (beginIndex > a) ++beginIndex;
    const int count = sigpath ? int(sigpath->size()) : 0;
    if (beginIndex == a || endIndex > a || endIndex == count - 1) ++endIndex;
}

// With a range of 2 to 5, removing 1 gives 1 to 4, removing 3 gives 2 to 4 and removing 5 changes
// nothing, as the end is exclusive.
void ConcreteSigpathGroup::EntryRemoved(int a, AudioProcessor*) {
    if (beginIndex > a) --beginIndex;
    if (endIndex > a) --endIndex;
}

// With keep set the item is detached but not deleted, so the caller must hold its own pointer to
// it. Ownership is switched back on even when Remove() fails.
bool ConcreteSigpathGroup::removeFrom(AudioProcessorGroup* g, int position, bool keep) {
    g->ownsItems = !keep;
    const bool ok = g->Remove(position);
    g->ownsItems = true;
    return ok;
}

// ---------------------------------------------------------------- single

AudioProcessor* SigpathGroupSingle::GetProcessor(int ch, int i) const {
    if (ch != 0 || i < 0 || !sigpath) return nullptr;
    const int P = ToSigpathIndex(i);
    return P < endIndex ? sigpath->at(P) : nullptr;
}

Json::Value SigpathGroupSingle::Accept(const SigpathGroupGrapherSerializer& s) const {
    Json::Value v(Json::objectValue);
    v["purpose"] = "single";
    v["Fxs"] = SerializeSigpath(sigpath, s.delegate, GetBeginIndex(), GetEndIndex());
    return v;
}

bool SigpathGroupSingle::Remove(int ch, int i, bool keep) {
    if (ch != 0 || i < 0 || !sigpath) return false;
    const int P = ToSigpathIndex(i);
    if (P >= endIndex || P >= int(sigpath->size())) return false;
    return removeFrom(sigpath, P, keep);
}

bool SigpathGroupSingle::Insert(AudioProcessor* p, int ch, int i) {
    if (ch != 0 || !p || !sigpath) return false;
    const int P = ToSigpathIndex(i);
    // P may equal the size, which appends; Replace needs an existing item and stops one short.
    if (P < 0 || P > int(sigpath->size())) return false;
    return sigpath->Insert(P, p);
}

bool SigpathGroupSingle::Replace(AudioProcessor* p, int ch, int i) {
    if (ch != 0 || !p || !sigpath) return false;
    const int P = ToSigpathIndex(i);
    if (P < 0 || P >= int(sigpath->size())) return false;
    return sigpath->Replace(P, p);
}

void SigpathGroupSingle::Clear() {
    if (!sigpath) return;
    for (int k = int(sigpath->size()) - 1; k >= 0; --k) sigpath->Remove(k);
}

// ---------------------------------------------------------------- mixer

AudioProcessor* SigpathGroupMixer::GetProcessor(int ch, int i) const {
    if (ch != 0) return nullptr;
    // Index 0 is the mixer itself, which is held apart from the chain, and the effects after it
    // start at 1. The editing methods therefore refuse an index below 1.
    if (i == 0) return mixer;
    if (i < 1 || !sigpath) return nullptr;
    const int P = ToSigpathIndex(i);
    return P < endIndex ? sigpath->at(P) : nullptr;
}

Json::Value SigpathGroupMixer::Accept(const SigpathGroupGrapherSerializer& s) const {
    Json::Value v(Json::objectValue);
    v["purpose"] = "single";
    Json::Value fxs(Json::arrayValue);
    if (mixer) {
        Json::Value m = s.delegate.Serialize(*mixer);
        if (!m.isNull()) fxs.append(m);
    }
    for (const auto& e : SerializeSigpath(sigpath, s.delegate, GetBeginIndex(), GetEndIndex())) fxs.append(e);
    v["Fxs"] = fxs;
    return v;
}

bool SigpathGroupMixer::Remove(int ch, int i, bool keep) {
    if (ch != 0 || i < 1 || !sigpath) return false;
    const int P = ToSigpathIndex(i);
    if (P >= endIndex || P >= int(sigpath->size())) return false;
    return removeFrom(sigpath, P, keep);
}

bool SigpathGroupMixer::Insert(AudioProcessor* p, int ch, int i) {
    if (ch != 0 || !p || i < 1 || !sigpath) return false;
    const int P = ToSigpathIndex(i);
    if (P < 0 || P > int(sigpath->size())) return false;
    return sigpath->Insert(P, p);
}

bool SigpathGroupMixer::Replace(AudioProcessor* p, int ch, int i) {
    if (ch != 0 || !p || i < 1 || !sigpath) return false;
    const int P = ToSigpathIndex(i);
    if (P < 0 || P >= int(sigpath->size())) return false;
    return sigpath->Replace(P, p);
}

void SigpathGroupMixer::Clear() {
    if (!sigpath) return;
    for (int k = int(sigpath->size()) - 1; k >= 0; --k) sigpath->Remove(k);
}

// ---------------------------------------------------------------- dual

SigpathGroupDual::SigpathGroupDual(AudioProcessorGroup* first, AudioProcessorGroup* second)
    : ConcreteSigpathGroup(first, 0, first ? int(first->size()) : 0), secondSigpath(second) {
    // The base constructor observes the first chain and throws when it is null. The second is
    // optional and gets its own observer, since its indexes move independently of the first.
    if (second) {
        secondEndIndex = int(second->size());
        individualObserver = std::make_unique<SigpathIndividualObserver>(second, secondBeginIndex, secondEndIndex);
        second->AddObserver(individualObserver.get());
    }
}

SigpathGroupDual::~SigpathGroupDual() {
    // The second chain must drop its pointer to the observer before the observer is deleted.
    if (individualObserver && individualObserver->group) individualObserver->group->RemoveObserver(individualObserver.get());
    individualObserver.reset();
}

void SigpathGroupDual::SigpathIndividualObserver::EntryInserted(int a, AudioProcessor*) {
    if (begin > a) ++begin;
    const int count = group ? int(group->size()) : 0;
    if (begin == a || end > a || end == count - 1) ++end;
}

void SigpathGroupDual::SigpathIndividualObserver::EntryRemoved(int a, AudioProcessor*) {
    if (begin > a) --begin;
    if (end > a) --end;
}

int SigpathGroupDual::SizeOfChannel(int ch) const {
    if (ch == 0) return endIndex - beginIndex;
    if (ch == 1) return secondEndIndex - secondBeginIndex;
    return 0;
}

bool SigpathGroupDual::IsEmpty() const {
    return (!sigpath || sigpath->size() == 0) && (!secondSigpath || secondSigpath->size() == 0);
}

AudioProcessor* SigpathGroupDual::GetProcessor(int ch, int i) const {
    // The second lane is addressed by chain position directly, the first through its index range.
    if (ch == 1) return (secondSigpath && i >= 0 && i < int(secondSigpath->size())) ? secondSigpath->at(i) : nullptr;
    if (ch == 0 && i >= 0 && sigpath) {
        const int P = ToSigpathIndex(i);
        return P < endIndex ? sigpath->at(P) : nullptr;
    }
    return nullptr;
}

Json::Value SigpathGroupDual::Accept(const SigpathGroupGrapherSerializer& s) const {
    Json::Value v(Json::objectValue);
    v["purpose"] = "dual";
    Json::Value fxs(Json::arrayValue);
    // Two inner arrays in lane order, where the other kinds list effects directly. A missing
    // second lane still adds an empty array, so there are two in either case.
    fxs.append(SerializeSigpath(sigpath, s.delegate, 0, SizeOfChannel(0)));
    fxs.append(SerializeSigpath(secondSigpath, s.delegate, 0, SizeOfChannel(1)));
    v["Fxs"] = fxs;
    return v;
}

bool SigpathGroupDual::Remove(int ch, int i, bool keep) {
    AudioProcessorGroup* g = Path(ch);
    if (!g || i < 0 || i >= int(g->size())) return false;
    return removeFrom(g, i, keep);
}

bool SigpathGroupDual::Insert(AudioProcessor* p, int ch, int i) {
    AudioProcessorGroup* g = Path(ch);
    if (!g || !p || i < 0 || i > int(g->size())) return false;
    return g->Insert(i, p);
}

bool SigpathGroupDual::Replace(AudioProcessor* p, int ch, int i) {
    AudioProcessorGroup* g = Path(ch);
    if (!g || !p || i < 0 || i >= int(g->size())) return false;
    return g->Replace(i, p);
}

int SigpathGroupDual::GetFxSize(int ch) const {
    if (ch == 0) return endIndex - beginIndex;
    if (ch == 1) return secondSigpath ? int(secondSigpath->size()) : 0;
    return -1;
}

void SigpathGroupDual::Clear() {
    for (AudioProcessorGroup* g : {secondSigpath, sigpath})
        if (g)
            for (int k = int(g->size()) - 1; k >= 0; --k) g->Remove(k);
}

// ---------------------------------------------------------------- middle

SigpathGroupMiddleFx::SigpathGroupMiddleFx(MiddleFxGroup* list, Pos f, Pos l) : middleFxGroup(list), first(f), last(l) {
    Recount();
}

// The entries first and last bound the section, and what lies between them counts: in m, a, b, s
// with first at m and last at s the count is 2, and Entry(0) is a. A section whose first is end()
// counts 0.
void SigpathGroupMiddleFx::Recount() {
    fxCount = 0;
    if (!middleFxGroup || first == middleFxGroup->fxs.end()) return;
    for (auto it = std::next(first); it != last && it != middleFxGroup->fxs.end(); ++it) ++fxCount;
}

MiddleFx* SigpathGroupMiddleFx::Entry(int i) const {
    if (i < 0 || i >= fxCount) return nullptr;
    auto it = std::next(first, i + 1);
    return it->get();
}

AudioProcessor* SigpathGroupMiddleFx::GetProcessor(int ch, int i) const {
    if (ch != 0) return nullptr;
    MiddleFx* e = Entry(i);
    return e ? e->CastToCFx() : nullptr;
}

// Returns the list entry itself as a CFx, whereas GetProcessor returns what the entry's
// CastToCFx() gives.
AudioProcessor* SigpathGroupMiddleFx::GetProcessorNoDecay(int ch, int i) const {
    if (ch != 0) return nullptr;
    MiddleFx* e = Entry(i);
    return e ? static_cast<CFx*>(e) : nullptr;
}

Json::Value SigpathGroupMiddleFx::Accept(const SigpathGroupGrapherSerializer& s) const {
    Json::Value v(Json::objectValue);
    v["purpose"] = "single";
    Json::Value fxs(Json::arrayValue);
    for (int i = 0; i < fxCount; ++i)
        if (CFx* fx = Entry(i)->CastToCFx()) {
            Json::Value e = s.delegate.Serialize(*fx);
            if (!e.isNull()) fxs.append(e);
        }
    v["Fxs"] = fxs;
    return v;
}

bool SigpathGroupMiddleFx::Remove(int ch, int i, bool keep) {
    if (ch != 0 || i < 0 || i >= fxCount) return false;
    auto it = std::next(first, i + 1);
    // Has to precede the erase, since that destroys the entry the flag is set on.
    if (keep) (*it)->SetkeepInstanceWhenRemoved(true);
    {
        std::lock_guard<std::mutex> g(middleFxGroup->mutex);
        middleFxGroup->fxs.erase(it);
    }
    Recount();
    return true;
}

bool SigpathGroupMiddleFx::Insert(AudioProcessor* p, int ch, int i) {
    if (ch != 0 || i < 0 || i > fxCount || !p) return false;
    std::unique_ptr<MiddleFx> w = MiddleFxFactory().Create(p);
    if (!w) return false;
    // With i equal to fxCount the new entry goes in just before last and is still inside the
    // section. Inserting into a list leaves first and last valid.
    auto it = std::next(first, i + 1);
    {
        std::lock_guard<std::mutex> g(middleFxGroup->mutex);
        middleFxGroup->fxs.insert(it, std::move(w));
    }
    Recount();
    return true;
}

bool SigpathGroupMiddleFx::Replace(AudioProcessor* p, int ch, int i) {
    if (ch != 0 || i < 0 || i >= fxCount || !p) return false;
    std::unique_ptr<MiddleFx> w = MiddleFxFactory().Create(p);
    if (!w) return false;
    auto it = std::next(first, i + 1);
    // Declared outside the locked block, so the replaced entry is destroyed after the mutex is
    // released.
    std::unique_ptr<MiddleFx> old;
    {
        std::lock_guard<std::mutex> g(middleFxGroup->mutex);
        old = std::move(*it);
        *it = std::move(w);
    }
    return true;
}

// Splicing takes the entries between first and last out under the lock without destroying them;
// that happens when gone leaves scope, with the mutex free again.
void SigpathGroupMiddleFx::Clear() {
    MiddleFxGroup::List gone;
    {
        std::lock_guard<std::mutex> g(middleFxGroup->mutex);
        gone.splice(gone.end(), middleFxGroup->fxs, std::next(first), last);
    }
    Recount();
}

// Unlike Clear, this takes the bounding entries too, so last must be a real entry for std::next.
// Setting first to end() makes a later Recount see an empty section.
void SigpathGroupMiddleFx::EraseSection() {
    MiddleFxGroup::List gone;
    {
        std::lock_guard<std::mutex> g(middleFxGroup->mutex);
        gone.splice(gone.end(), middleFxGroup->fxs, first, std::next(last));
    }
    first = last = middleFxGroup->fxs.end();
    fxCount = 0;
}

// ---------------------------------------------------------------- merges

std::unique_ptr<SigpathGroup> SigpathGroupeMergeConsecutive::MergeDualGroup(SigpathGroupDual& a, SigpathGroupDual& b) const {
    for (int ch = 0; ch < 2; ++ch) {
        AudioProcessorGroup* pa = a.Path(ch);
        AudioProcessorGroup* pb = b.Path(ch);
        if (pa && pb && pa != pb) moveItems(*pb, *pa, int(pa->size()));
    }
    return std::make_unique<SigpathGroupDual>(a.Path(0), a.Path(1));
}

// Drops the entries that separate the sections, from a's last to b's first inclusive: m1 a s1 m2 b
// s2 becomes m1 a b s2. This needs a to come before b in the list. Both old groups are left with
// iterators to erased entries, so neither may be used afterwards.
std::unique_ptr<SigpathGroup> SigpathGroupeMergeConsecutive::MergeMiddleFxGroup(SigpathGroupMiddleFx& a,
                                                                              SigpathGroupMiddleFx& b) const {
    if (a.List() != b.List()) return nullptr;
    MiddleFxGroup* list = a.List();
    MiddleFxGroup::List gone;
    {
        std::lock_guard<std::mutex> g(list->mutex);
        gone.splice(gone.end(), list->fxs, a.Last(), std::next(b.First()));
    }
    return std::make_unique<SigpathGroupMiddleFx>(list, a.First(), b.Last());
}

// Order matters for single groups: x has to end where y begins in the same chain, as 0 to 3 and 3
// to 5 do. Dual groups need no common chain because their effects are moved, and middle groups
// need the same list.
bool SigpathGroupeMergeConsecutive::CanMerge(const SigpathGroup& x, const SigpathGroup& y) const {
    if (x.Type() != y.Type()) return false;
    if (x.Type() == 0) {
        auto* cx = dynamic_cast<const ConcreteSigpathGroup*>(&x);
        auto* cy = dynamic_cast<const ConcreteSigpathGroup*>(&y);
        return cx && cy && cx->Sigpath() == cy->Sigpath() && cx->GetEndIndex() == cy->GetBeginIndex();
    }
    if (x.Type() == 1) return dynamic_cast<const SigpathGroupDual*>(&x) && dynamic_cast<const SigpathGroupDual*>(&y);
    auto* mx = dynamic_cast<const SigpathGroupMiddleFx*>(&x);
    auto* my = dynamic_cast<const SigpathGroupMiddleFx*>(&y);
    return mx && my && mx->List() == my->List();
}

std::unique_ptr<SigpathGroup> SigpathGroupeMergeConsecutive::Merge(SigpathGroup& x, SigpathGroup& y) const {
    if (!CanMerge(x, y)) return nullptr;
    if (x.Type() == 0) {
        auto& cx = dynamic_cast<ConcreteSigpathGroup&>(x);
        auto& cy = dynamic_cast<ConcreteSigpathGroup&>(y);
        // No effect moves; the new range spans both, so 0 to 3 and 3 to 5 give 0 to 5.
        return std::make_unique<SigpathGroupSingle>(cx.Sigpath(), cx.GetBeginIndex(), cy.GetEndIndex());
    }
    if (x.Type() == 1) return MergeDualGroup(dynamic_cast<SigpathGroupDual&>(x), dynamic_cast<SigpathGroupDual&>(y));
    return MergeMiddleFxGroup(dynamic_cast<SigpathGroupMiddleFx&>(x), dynamic_cast<SigpathGroupMiddleFx&>(y));
}

// Removes a group and joins its neighbours when they are of one type. The refusals come before the
// first change, so false leaves the list as it was. For dual, middle, dual with position 1, the
// last dual's effects move into the first, the section is erased, and one dual group remains.
bool SigpathGroupRemove::operator()(int position) const {
    if (position < 0 || position >= int(list.size())) return false;
    SigpathGroup* G = list[size_t(position)].get();
    const bool hasBoth = position > 0 && position + 1 < int(list.size());
    const bool due = hasBoth && list[size_t(position - 1)]->Type() == list[size_t(position + 1)]->Type();
    SigpathGroupeMergeConsecutive merger;
    if (due && !merger.CanMerge(*list[size_t(position - 1)], *list[size_t(position + 1)])) return false;
    // A middle section whose lanes carry the next dual group can only go when a dual group
    // before it takes those effects; otherwise the next group would lose its lanes.
    if (G->Type() == 2 && position + 1 < int(list.size()) && list[size_t(position + 1)]->Type() == 1 &&
        !(position > 0 && list[size_t(position - 1)]->Type() == 1))
        return false;
    const bool isDual = G->Type() == 1;
    // The joined group takes the earlier place and the later one is erased; a merge that gives
    // null leaves both.
    auto mergePair = [&](int p, int n) {
        auto merged = merger.Merge(*list[size_t(p)], *list[size_t(n)]);
        if (!merged) return;
        list[size_t(p)] = std::move(merged);
        list.erase(list.begin() + n);
    };
    // A middle section's lanes are the next dual group's: move their effects out first.
    if (due && !isDual) mergePair(position - 1, position + 1);
    // A merge done before this erased what came after position, so G is still alive and in its
    // place. A middle section also gives up its bounding entries, which Clear would keep.
    if (auto* m = dynamic_cast<SigpathGroupMiddleFx*>(G)) m->EraseSection();
    else G->Clear();
    // The following group then moves up to position, which is why the last merge joins position -
    // 1 with position.
    list.erase(list.begin() + position);
    // A dual group's lanes belong to the middle splitter that this merge erases.
    if (due && isDual) mergePair(position - 1, position);
    return true;
}

} // namespace detail

} // namespace ov
