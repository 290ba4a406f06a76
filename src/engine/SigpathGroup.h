/*
 * Presents a chain of audio processors as a flat list of groups, in which a processor is found by
 * group, channel and index. Type 0 stands for a range of one chain, with or without a leading
 * mixer, type 1 for two parallel lanes, and type 2 for a run of the splitter's middle list. The
 * groups do not copy the processors: they keep raw pointers or list iterators, and the range
 * groups implement the observer interface of the containers they view. Helpers in the detail
 * namespace merge or remove neighbouring entries of the list.
 */
#pragma once
#include "engine/DualPath.h"
#include "engine/MiddleFx.h"

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ov {

// Address of one processor: position in the group list, channel inside that group, place in that
// channel. Inserting or erasing a group shifts the positions behind it, so an address taken before
// such a change may name something else afterwards.
struct FxIndex {
    int32_t group = 0;
    int32_t channel = 0;
    int32_t index = 0;
};

class SigpathGroupGrapherSerializer;
namespace detail { class SigpathGroupSplitMiddleFxOrMoveGroup; }

// One group of the page's flat view of the chain.
class SigpathGroup {
public:
    // The values match lane numbers: RemoveSplitterMixer keeps lane 0 of the dual groups for
    // FirstPath and lane 1 for SecondPath.
    enum PathNo { FirstPath = 0, SecondPath = 1 };

    virtual ~SigpathGroup() = default;
    // Gives 0 for single and mixer groups, 1 for dual groups and 2 for middle groups. Since two
    // classes share 0, telling a single group from a mixer group takes a cast.
    virtual int Type() const = 0;
    virtual int SizeOfChannel(int channel) const = 0;
    virtual int ChannelCount() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual audioprocessor::AudioProcessor* GetProcessor(int channel, int index) const = 0;
    virtual Json::Value Accept(const SigpathGroupGrapherSerializer& s) const = 0;
    // Double dispatch for splitting: the base refuses with false, while the dual group overrides
    // this and calls back into the visitor's Split.
    virtual bool Accept(const detail::SigpathGroupSplitMiddleFxOrMoveGroup&, const FxIndex&, int) { return false; }
    // With keep set to true the grapher goes on to insert the processor elsewhere through a
    // pointer fetched before the call, so a kept processor must survive its removal.
    virtual bool Remove(int channel, int index, bool keep) = 0;
    virtual bool Insert(audioprocessor::AudioProcessor* p, int channel, int index) = 0;
    virtual bool Replace(audioprocessor::AudioProcessor* p, int channel, int index) = 0;
    virtual int GetFxSize(int channel) const = 0;
    virtual void Clear() = 0;
    virtual audioprocessor::AudioProcessor* GetProcessorNoDecay(int channel, int index) const {
        return GetProcessor(channel, index);
    }
};

using SigpathGroupList = std::vector<std::unique_ptr<SigpathGroup>>;

class SigpathGroupGrapherSerializeDelegate {
public:
    virtual ~SigpathGroupGrapherSerializeDelegate() = default;
    virtual Json::Value Serialize(const audioprocessor::AudioProcessor& p) const = 0;
};

class SigpathGroupGrapher;

class SigpathGroupGrapherSerializer {
public:
    explicit SigpathGroupGrapherSerializer(const SigpathGroupGrapherSerializeDelegate& d) : delegate(d) {}
    Json::Value Serialize(const SigpathGroupGrapher& grapher) const;
    // Held by reference, so the delegate has to outlive the serializer.
    const SigpathGroupGrapherSerializeDelegate& delegate;
};

Json::Value SerializeSigpath(const audioprocessor::AudioProcessorGroup* g,
                             const SigpathGroupGrapherSerializeDelegate& delegate, int begin, int end);

namespace detail {

// Moves every item of `from` to position `at` of `to`, keeping their order.
void moveItems(audioprocessor::AudioProcessorGroup& from, audioprocessor::AudioProcessorGroup& to, int at,
               int fromBegin = 0);

// View of the half-open range [beginIndex, endIndex) of a chain: begin 2 and end 5 cover positions
// 2, 3 and 4. Group-local indexes count from beginIndex.
class ConcreteSigpathGroup : public SigpathGroup, public IVectorObserver<audioprocessor::AudioProcessor*> {
public:
    ConcreteSigpathGroup(audioprocessor::AudioProcessorGroup* sigpath, int begin, int end);
    ~ConcreteSigpathGroup() override;

    virtual int GetBeginIndex() const { return beginIndex; }
    virtual int GetEndIndex() const { return endIndex; }
    // With beginIndex 3, local index 2 becomes chain position 5. The range is not checked here.
    virtual int ToSigpathIndex(int index) const { return index + beginIndex; }
    void EntryInserted(int a, audioprocessor::AudioProcessor* item) override;
    void EntryRemoved(int a, audioprocessor::AudioProcessor* item) override;
    // Dropping the pointer when the chain dies lets the null tests on sigpath, such as those in
    // IsEmpty and in the grapher, stop later use of a dead container.
    void BeforeObserverableDie() override { sigpath = nullptr; }

    audioprocessor::AudioProcessorGroup* Sigpath() const { return sigpath; }

protected:
    bool removeFrom(audioprocessor::AudioProcessorGroup* g, int position, bool keep);

    audioprocessor::AudioProcessorGroup* sigpath;
    int beginIndex;
    int endIndex;
};

class SigpathGroupSingle : public ConcreteSigpathGroup {
public:
    using ConcreteSigpathGroup::ConcreteSigpathGroup;
    int Type() const override { return 0; }
    int ChannelCount() const override { return 1; }
    int SizeOfChannel(int ch) const override { return ch == 0 ? endIndex - beginIndex : 0; }
    // Asks about the whole chain and not the range, so a range of length zero over a chain that
    // has items is not empty. A chain that has died counts as empty.
    bool IsEmpty() const override { return !sigpath || sigpath->size() == 0; }
    audioprocessor::AudioProcessor* GetProcessor(int ch, int i) const override;
    Json::Value Accept(const SigpathGroupGrapherSerializer& s) const override;
    bool Remove(int ch, int i, bool keep) override;
    bool Insert(audioprocessor::AudioProcessor* p, int ch, int i) override;
    bool Replace(audioprocessor::AudioProcessor* p, int ch, int i) override;
    int GetFxSize(int ch) const override { return ch == 1 ? 0 : endIndex - beginIndex; }
    void Clear() override;
};

// Range group with the mixer as an extra slot ahead of the post-mix effects. A range [0, 3)
// therefore has four slots: index 0 is the mixer and indexes 1 to 3 are the chain items.
class SigpathGroupMixer : public ConcreteSigpathGroup {
public:
    SigpathGroupMixer(audioprocessor::AudioProcessorGroup* postMix, int begin, int end, audioprocessor::AudioProcessor* mixer)
        : ConcreteSigpathGroup(postMix, begin, end), mixer(mixer) {}
    int Type() const override { return 0; }
    int ChannelCount() const override { return 1; }
    // The minus one makes up for the mixer's slot: with beginIndex 0, index 1 is chain position 0.
    // Index 0 gives -1, which is no position in the chain.
    int ToSigpathIndex(int index) const override { return index + beginIndex - 1; }
    int SizeOfChannel(int ch) const override { return ch == 0 ? endIndex - beginIndex + 1 : 0; }
    // While a mixer is set this is false even with no post-mix effects, so ClearAndMergeGroup does
    // not drop the group.
    bool IsEmpty() const override { return !mixer && (!sigpath || sigpath->size() == 0); }
    audioprocessor::AudioProcessor* GetProcessor(int ch, int i) const override;
    Json::Value Accept(const SigpathGroupGrapherSerializer& s) const override;
    bool Remove(int ch, int i, bool keep) override;
    bool Insert(audioprocessor::AudioProcessor* p, int ch, int i) override;
    bool Replace(audioprocessor::AudioProcessor* p, int ch, int i) override;
    int GetFxSize(int ch) const override { return ch == 1 ? 0 : endIndex - beginIndex + 1; }
    void Clear() override;
    audioprocessor::AudioProcessor* Mixer() const { return mixer; }

private:
    audioprocessor::AudioProcessor* mixer;
};

// Two lanes side by side. The inherited chain pointer and range serve lane 0, and the second set
// of fields serves lane 1.
class SigpathGroupDual : public ConcreteSigpathGroup {
public:
    SigpathGroupDual(audioprocessor::AudioProcessorGroup* first, audioprocessor::AudioProcessorGroup* second);
    ~SigpathGroupDual() override;
    int Type() const override { return 1; }
    int ChannelCount() const override { return 2; }
    int SizeOfChannel(int ch) const override;
    bool IsEmpty() const override;
    audioprocessor::AudioProcessor* GetProcessor(int ch, int i) const override;
    Json::Value Accept(const SigpathGroupGrapherSerializer& s) const override;
    bool Accept(const SigpathGroupSplitMiddleFxOrMoveGroup& v, const FxIndex& address, int cut) override;
    bool Remove(int ch, int i, bool keep) override;
    bool Insert(audioprocessor::AudioProcessor* p, int ch, int i) override;
    bool Replace(audioprocessor::AudioProcessor* p, int ch, int i) override;
    int GetFxSize(int ch) const override;
    void Clear() override;

    // Channels other than 0 and 1 give null, so callers test the result. The opposite lane of c is
    // Path(1 - c).
    audioprocessor::AudioProcessorGroup* Path(int ch) const { return ch == 0 ? sigpath : (ch == 1 ? secondSigpath : nullptr); }

    // Observer for a single lane that works on range bounds stored elsewhere. Begin and end are
    // references, so the integers behind them must outlive this object.
    class SigpathIndividualObserver : public IVectorObserver<audioprocessor::AudioProcessor*> {
    public:
        SigpathIndividualObserver(audioprocessor::AudioProcessorGroup* g, int& b, int& e) : group(g), begin(b), end(e) {}
        void EntryInserted(int a, audioprocessor::AudioProcessor*) override;
        void EntryRemoved(int a, audioprocessor::AudioProcessor*) override;
        void BeforeObserverableDie() override { group = nullptr; }
        audioprocessor::AudioProcessorGroup* group;
        int& begin;
        int& end;
    };

private:
    audioprocessor::AudioProcessorGroup* secondSigpath = nullptr;
    int secondBeginIndex = 0;
    int secondEndIndex = 0;
    std::unique_ptr<SigpathIndividualObserver> individualObserver;
};

// Run of the middle list from first, a mix input, through last, a split output, both included. The
// effects lie between these two. It keeps iterators, so the end entries must stay in the list as
// long as the group uses them.
class SigpathGroupMiddleFx : public SigpathGroup {
public:
    using Pos = MiddleFxGroup::List::iterator;
    SigpathGroupMiddleFx(MiddleFxGroup* list, Pos first, Pos last);
    int Type() const override { return 2; }
    int ChannelCount() const override { return 1; }
    int SizeOfChannel(int ch) const override { return ch == 0 ? int(fxCount) : 0; }
    bool IsEmpty() const override { return fxCount == 0; }
    audioprocessor::AudioProcessor* GetProcessor(int ch, int i) const override;
    audioprocessor::AudioProcessor* GetProcessorNoDecay(int ch, int i) const override;
    Json::Value Accept(const SigpathGroupGrapherSerializer& s) const override;
    bool Remove(int ch, int i, bool keep) override;
    bool Insert(audioprocessor::AudioProcessor* p, int ch, int i) override;
    bool Replace(audioprocessor::AudioProcessor* p, int ch, int i) override;
    int GetFxSize(int ch) const override { return ch == 0 ? int(fxCount) : 0; }
    void Clear() override;

    MiddleFxGroup* List() const { return middleFxGroup; }
    Pos First() const { return first; }
    Pos Last() const { return last; }
    MiddleFx* Entry(int i) const; // the i-th entry after first, or null
    // Erases first through last; used when the whole section goes.
    void EraseSection();
    void Recount();

private:
    MiddleFxGroup* middleFxGroup;
    Pos first;
    Pos last;
    // Number of effects without the two end entries. SizeOfChannel, GetFxSize and IsEmpty answer
    // from this number and not from the list, so it has to follow each change between first and
    // last.
    int64_t fxCount = 0;
};

// Joins two neighbours into one new group. The caller puts the result in place of both and
// destroys the old ones, as ClearAndMergeGroup does.
class SigpathGroupeMergeConsecutive {
public:
    std::unique_ptr<SigpathGroup> MergeDualGroup(SigpathGroupDual& first, SigpathGroupDual& second) const;
    std::unique_ptr<SigpathGroup> MergeMiddleFxGroup(SigpathGroupMiddleFx& first, SigpathGroupMiddleFx& second) const;
    // The merge of two consecutive groups of equal type, or none.
    std::unique_ptr<SigpathGroup> Merge(SigpathGroup& x, SigpathGroup& y) const;
    // Whether Merge would give a result, without changing anything.
    bool CanMerge(const SigpathGroup& x, const SigpathGroup& y) const;
};

// Works directly on the caller's list, so pointers, iterators and positions taken from that list
// before the call should not be relied on after it.
class SigpathGroupRemove {
public:
    explicit SigpathGroupRemove(SigpathGroupList& list) : list(list) {}
    bool operator()(int position) const;

private:
    SigpathGroupList& list;
};

} // namespace detail
} // namespace ov
