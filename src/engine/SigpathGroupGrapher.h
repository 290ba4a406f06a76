/*
 * Declares the interface for viewing and editing a processor chain as groups, and the class that
 * implements it. SetProcessorGroup comes first, since the other operations work on the list it
 * builds and refuse or do nothing while that list is empty. The visitor class lets a dual group,
 * reached through its base type, carry out its own split with access to the list and the splitter
 * lookup.
 */
#pragma once
#include "engine/SigpathGroup.h"

namespace ov {

// Addresses refer to the current group list. An edit can add or drop groups, so callers should
// read the list again before forming the next address.
class SigpathGroupGrapher {
public:
    virtual ~SigpathGroupGrapher() = default;
    virtual bool SetProcessorGroup(audioprocessor::AudioProcessorGroup* group) = 0;
    virtual const SigpathGroupList& GetGroupList() const = 0;
    virtual bool InsertSplitterMixer(int index, audioprocessor::AudioProcessor* splitter,
                                     audioprocessor::AudioProcessor* mixer) = 0;
    virtual bool RemoveSplitterMixer(SigpathGroup::PathNo pathNo) = 0;
    virtual bool Remove(const FxIndex& address, bool keep, bool keepGroup) = 0;
    virtual bool Insert(audioprocessor::AudioProcessor* p, const FxIndex& address) = 0;
    virtual bool Replace(audioprocessor::AudioProcessor* p, const FxIndex& address) = 0;
    virtual bool SplitMiddleFxOrMoveGroup(const FxIndex& address, int cut) = 0;
    virtual bool SplitDualPathOrMoveFxGroup(const FxIndex& address, int lane) = 0;
    virtual bool RemoveGroupWhenEmpty(int position) = 0;
    virtual SigpathGroupList::const_iterator GetGroup(int i) const = 0;
    virtual SigpathGroupList::iterator GetGroup(int i) = 0;
    // Counts groups, not processors.
    virtual int GetGroupSize() = 0;
    virtual void ClearAndMergeGroup() = 0;
};

namespace detail {

class ConcreteSigpathGroupGrapher;

// Carries the split step of a dual group for SplitMiddleFxOrMoveGroup.
class SigpathGroupSplitMiddleFxOrMoveGroup {
public:
    SigpathGroupSplitMiddleFxOrMoveGroup(SigpathGroupList& list, ConcreteSigpathGroupGrapher& grapher)
        : list(list), grapher(grapher) {}
    bool Split(SigpathGroupDual& d, const FxIndex& address, int cut) const;

    // Both members are references to the grapher that starts the split and to its own list, so the
    // object is meant to live only for that call.
    SigpathGroupList& list;
    ConcreteSigpathGroupGrapher& grapher;
};

// Keeps the chain and its group list in step. The groups belong to this object, while the chain is
// only pointed to and must be kept alive by its owner.
class ConcreteSigpathGroupGrapher : public SigpathGroupGrapher {
public:
    ConcreteSigpathGroupGrapher() = default;
    ~ConcreteSigpathGroupGrapher() override;

    bool SetProcessorGroup(audioprocessor::AudioProcessorGroup* group) override;
    const SigpathGroupList& GetGroupList() const override { return groupList; }
    bool InsertSplitterMixer(int index, audioprocessor::AudioProcessor* splitter, audioprocessor::AudioProcessor* mixer) override;
    bool RemoveSplitterMixer(SigpathGroup::PathNo pathNo) override;
    bool Remove(const FxIndex& address, bool keep, bool keepGroup) override;
    bool Insert(audioprocessor::AudioProcessor* p, const FxIndex& address) override;
    bool Replace(audioprocessor::AudioProcessor* p, const FxIndex& address) override;
    bool SplitMiddleFxOrMoveGroup(const FxIndex& address, int cut) override;
    bool SplitDualPathOrMoveFxGroup(const FxIndex& address, int lane) override;
    bool RemoveGroupWhenEmpty(int position) override;
    SigpathGroupList::const_iterator GetGroup(int i) const override;
    SigpathGroupList::iterator GetGroup(int i) override;
    int GetGroupSize() override { return int(groupList.size()); }
    void ClearAndMergeGroup() override;

    std::unique_ptr<SigpathGroup> ProcessDualPathGroup(audioprocessor::AudioProcessorGroup* g) const;
    std::unique_ptr<SigpathGroup> ProcessMixerPathGroup(audioprocessor::AudioProcessor* p) const;
    // The splitter at the end of the first group, or null.
    Splitter* LookupSplitter() const;
    audioprocessor::AudioProcessorGroup* processorGroupOf() const { return processorGroup; }

private:
    // Set by SetProcessorGroup alone; the editing methods reach the chain through the groups.
    audioprocessor::AudioProcessorGroup* processorGroup = nullptr;
    // Order is signal order, and the first entry is where LookupSplitter searches for the
    // splitter.
    SigpathGroupList groupList;
};

} // namespace detail
} // namespace ov
