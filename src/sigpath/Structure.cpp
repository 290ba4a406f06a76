// Insertion, replacement, removal and moves of blocks, and the group operations.
#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/EffectCatalogue.h"
#include "engine/EngineLog.h"
#include "sigpath/DesignerAmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoGlobalSettingsManager.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <algorithm>

using namespace ov::audioprocessor;

namespace ov::zema {

// Builds the key under which a block's IR info is kept. Blocks that are not a CFxMidiDeco give an
// empty string, which NewFx takes as nothing to erase.
std::string RuvoSigPathImpl::irKeyOf(CFx* fx) const {
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    if (!deco) return std::string();
    // A head and its cabinet share one uuid; the cabinet (or a plain block) owns the plain key.
    const std::wstring product = deco->descriptor() ? deco->descriptor()->productId() : std::wstring();
    bool head = deco->isFxAmp || ZemaZa2Helper::isExpansionPackAmp(product);
    // For these two products the amp part decides alone and overrides the test above: part 0 is
    // the head, any other part gets the plain key. The same holds when the wrapped block is no
    // IDesignerAmp.
    if (product == L"ZemaAmp" || product == L"ZemaAmp2") {
        auto* amp = dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get());
        head = amp ? amp->ampPart() == 0 : false;
    }
    return irKey(deco->uuid, head ? "AmpHead" : "");
}

// Splits the channel only for mono input on a single path; with a dual path nothing is done here.
void RuvoSigPathImpl::applyMonoSplitRule() {
    if (!IsDualPath() && monoInput()) m_channelSplitter->Split();
}

void RuvoSigPathImpl::middleFxUpdate() {
    SystemParam p = ownSystemParam();
    m_ruvoSoundFlowModel->onSystemParamChangedForMiddleFx(p);
}

// Run by the methods here that change the structure, as their first step once the grapher is done
// and with the write guard still held. It brings the dual flag and the published channel split in
// line with the new chain.
void RuvoSigPathImpl::afterStructureChange() {
    // A dual path whose two paths became empty may have lost its group while its splitter and
    // mixer stay on the chain; the groups are read again from the chain so that the path stays
    // known as dual (and can be turned off) instead of getting a second splitter.
    if (firstSplitter() && !IsDualPath()) {
        OV_ENGINE_LOG(4, "RuvoSigPathImpl: the dual path's group was gone, groups read again from the chain");
        m_ruvoSoundFlowModel->grapher->SetProcessorGroup(m_ruvoSoundFlowModel->chain);
    }
    // Asked again after the possible re-read above, so the stored flag reflects the repaired
    // groups. The release order makes the writes before it visible to a thread that loads the flag
    // with acquire.
    m_dual.store(IsDualPath(), std::memory_order_release);
    m_channelSplitter->Publish();
}

namespace {

// The splitter and the mixer come and go only with the dual path.
bool isRouting(const CFx* fx) { return fx && (fx->isSplitter() || fx->isMixer()); }

bool isAmpDescriptorKind(const std::string& d) {
    return d == "ZemaAmpHead" || d == "PackAmpHead" || d == "ZemaAmpCab" || d == "PackAmpCab";
}

} // namespace

// Tells whether a block may be put at index. On a path with 3 blocks the indexes 0 to 3 pass, 3
// meaning append, while 4 and -1 are refused.
bool RuvoSigPathImpl::placeAllowed(const FxIndex& index) const {
    // Right behind the splitter lies the dual path, not a place on the main chain: a block put
    // there would part the splitter from its mixer.
    auto* grapher = m_ruvoSoundFlowModel->grapher;
    auto it = grapher->GetGroup(index.group);
    if (it == grapher->GetGroupList().end()) return true; // the grapher refuses it itself
    // A place is on a path of the group and at most one past its last block; further on, the
    // group's chain would take the block outside the group.
    if (index.channel < 0 || index.channel >= (*it)->ChannelCount() || index.index < 0 ||
        index.index > (*it)->SizeOfChannel(index.channel)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl error, %s is no place in its group", ToStdString(index).c_str());
        return false;
    }
    // Only groups of type 0 can fail the splitter test, and index 0 has no block before it to look
    // at.
    if ((*it)->Type() != 0 || index.index < 1) return true;
    AudioProcessor* before = (*it)->GetProcessor(index.channel, index.index - 1);
    if (before && before->isSplitter()) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl error, %s lies behind the splitter", ToStdString(index).c_str());
        return false;
    }
    return true;
}

// Creates a block and inserts it at index, or puts it in place of the one there when replace is
// set. The work goes from checks to descriptor, to creation, to insertion; each failure returns
// before the old block is touched, so a failed replacement leaves the chain as it was.
void RuvoSigPathImpl::NewFx(const FxIndex& index, const std::string& descriptor, const std::string& ampId,
                            const std::string& pedalId, bool replace, std::string uuid) {
    WriteGuard w(*this);
    RuvoSoundFlowModel* model = m_ruvoSoundFlowModel;
    FxDescriptorManager* catalogue = model->descriptorManager();
    if (!catalogue) return;

    if (!placeAllowed(index)) return;
    CFx* old = GetFxFromSigPath(index);
    if (replace && isRouting(old)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::NewFx error, %s is the splitter or the mixer", ToStdString(index).c_str());
        return;
    }
    // Taken now because the old block is needed to compute its key, while the erasing waits until
    // the new block is in.
    const std::string oldKey = replace && old ? irKeyOf(old) : std::string();

    IFxDescriptor* d = nullptr;
    bool fresh = true;
    if (descriptor == "PackAmpHead") {
        d = catalogue->getFxProvider(ampId);
        if (!d) d = model->defaultAmpHead;
    } else if (descriptor == "PackAmpCab") {
        d = catalogue->getFxProvider(ampId);
        if (!d) d = model->defaultAmpCab;
    } else if (descriptor == "ZemaAmpHead" || descriptor == "ZemaAmpCab") {
        // Cuts off the leading "Zema", so "ZemaAmpCab" gives "AmpCab" and an ampId of "x" is
        // looked up as "x@@AmpCab". Head and cabinet of one amp thus have separate descriptors.
        const std::string part = descriptor.substr(4);
        const std::string key = ampId + "@@" + part;
        d = catalogue->getFxProvider(key);
        if (!d) {
            const size_t marker = ampId.find("##AMP2");
            if (marker != std::string::npos) {
                // The id proper is what stands before the marker: "abc##AMP2" gives "abc". The
                // file lookup uses this prefix, while the descriptor is made with the full key.
                const std::string prefix = ampId.substr(0, marker);
                if (ProductHelper::isSafePathComponent(prefix) && ZemaAmp2Helper::isZemaAmpWithId(prefix, "data.json")) {
                    auto* made = new ZemaAmp2Descriptor(ov::engine::fromUtf8(key), part);
                    catalogue->AdoptDescriptor(made);
                    d = made;
                } else {
                    d = model->defaultAmpHead;
                }
            } else {
                std::string folder;
                if (ProductHelper::isSafePathComponent(ampId)) folder = ZemaAmpHelper::folderOfZemaAmp(ampId);
                if (!folder.empty()) ProductHelper::appendBackslashToPath(folder);
                // An empty folder means the id was refused or no folder was found. It must not
                // reach the file test, which would then look for a bare "data.json".
                if (!folder.empty() && ProductHelper::fileExistsAtPath(folder + "data.json")) {
                    auto* made = new ZemaAmpDescriptor(ov::engine::fromUtf8(key), part);
                    catalogue->AdoptDescriptor(made);
                    d = made;
                } else {
                    d = part == "AmpCab" && model->defaultZemaAmpCab ? model->defaultZemaAmpCab : model->defaultZemaAmpHead;
                }
            }
        }
    } else if (descriptor == "ZemaDistortion" || descriptor == "ZemaDelay" || descriptor == "ZemaModulation") {
        // Unlike the amps, pedals have no default to fall back on: an unknown id without its data
        // leaves d null and ends at the check below.
        d = catalogue->getFxProvider(pedalId);
        if (!d && ProductHelper::isSafePathComponent(pedalId) &&
            ZemaDistortionHelper::isZemaAmpWithId(pedalId, "data.json")) {
            const std::wstring wid = ov::engine::fromUtf8(pedalId);
            IFxDescriptor* made = nullptr;
            if (descriptor == "ZemaDistortion") made = new ZemaDistDescriptor(wid);
            else if (descriptor == "ZemaDelay") made = new ZemaDelayDescriptor(wid);
            else made = new ZemaModulationDescriptor(wid);
            catalogue->AdoptDescriptor(made);
            d = catalogue->getFxProvider(pedalId);
        }
    } else {
        d = catalogue->getFxProvider(descriptor);
        fresh = false;
    }
    if (!d) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::NewFx error, no descriptor for %s", descriptor.c_str());
        return;
    }

    std::shared_ptr<CFx> fx;
    try {
        // Creation may throw or return null; both end here with the chain unchanged, though a
        // descriptor made above stays with the catalogue.
        fx = FxPool::sharedInstance().CreateFx(d, fresh);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::NewFx error, %s", e.what());
        return;
    }
    if (!fx) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::NewFx error, cannot create %s", descriptor.c_str());
        return;
    }
    if (descriptor == "ZA2.TimeModeler") fx->setModulePresetName("Untitled");

    auto* deco = new CFxMidiDeco(fx, pedalId);
    // A replacement takes over the active or bypassed state of the block it displaces, so swapping
    // a bypassed block does not switch it on. A newly added block starts active.
    if (replace) {
        CFx* now = GetFxFromSigPath(index);
        if (now && now->IsActive()) deco->Activate();
        else deco->Deactivate();
    } else {
        // The tempo handed to the block is never below 40: a system value of 30 becomes 40, while
        // 120 stays 120.
        deco->wrapped()->setBpm(float(std::max(40.0, ownSystemParam().bpm)));
        deco->Activate();
    }
    deco->uuid = std::move(uuid);
    // Until the insertion succeeds the wrapper belongs to this method, which is why the failure
    // branch deletes it.
    if (!model->grapher->Insert(deco, index)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::NewFx error, cannot insert at %s", ToStdString(index).c_str());
        delete deco;
        return;
    }
    if (replace) {
        if (!oldKey.empty()) eraseIRInfo(oldKey);
        // The insertion pushed the old block one place back. Replacing at index 2 puts the new
        // block at 2 and the old one at 3, so 3 is removed. Inserting first also keeps the path
        // from becoming empty in between.
        model->grapher->Remove(FxIndex{index.group, index.channel, index.index + 1}, false, false);
    }
    afterStructureChange();
    // A new amp head or cabinet has to follow the global bypass settings, so they are applied
    // again once it is on the chain.
    if (isAmpDescriptorKind(descriptor) && m_globalSettings) m_globalSettings->applyBypassStatus();
    applyMonoSplitRule();
}

// Takes a block off the chain, along with its IR info and its group if that is left empty. The
// splitter and the mixer are refused.
void RuvoSigPathImpl::Remove(const FxIndex& index) {
    WriteGuard w(*this);
    auto* grapher = m_ruvoSoundFlowModel->grapher;
    CFx* fx = GetFxFromSigPath(index);
    if (isRouting(fx)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::Remove error, %s is the splitter or the mixer", ToStdString(index).c_str());
        return;
    }
    // Must come before the removal, since the key is read from the block itself.
    if (dynamic_cast<CFxMidiDeco*>(fx)) eraseIRInfo(irKeyOf(fx));
    grapher->Remove(index, false, true);
    grapher->RemoveGroupWhenEmpty(index.group);
    afterStructureChange();
}

// Moves a block by taking it out and inserting it again, so to is counted on the chain without it.
// With A, B, C, D on one path, moving 1 to 3 leaves A, C, D and then appends B at 3.
void RuvoSigPathImpl::ChangeFxPath(const FxIndex& from, const FxIndex& to) {
    if (SameFxIndex(from, to)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::ChangeFxPath, the to fx index is indentical to from");
        return;
    }
    WriteGuard w(*this);
    auto* grapher = m_ruvoSoundFlowModel->grapher;
    CFx* fx = GetFxFromSigPath(from);
    if (isRouting(fx)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::ChangeFxPath error, %s is the splitter or the mixer", ToStdString(from).c_str());
        return;
    }
    // The processor that the grapher stores (a middle effect keeps its wrapper).
    AudioProcessor* processor = fx ? static_cast<AudioProcessor*>(m_ruvoSoundFlowModel->GetFxFromSigPathNoDecay(from)) : nullptr;
    if (!processor) processor = fx;
    // The second argument is true here and false in the other removals: the block is detached but
    // must live on, as the pointer is inserted again below.
    const bool removed = grapher->Remove(from, true, true);
    if (processor && removed) {
        // The place is judged only now, after the removal, because the path is one shorter and a
        // limit taken earlier would be one too high.
        if (!placeAllowed(to) || !grapher->Insert(processor, to)) {
            // Put it back rather than lose it.
            if (!grapher->Insert(processor, from)) {
                OV_ENGINE_LOG(2, "RuvoSigPathImpl::ChangeFxPath error, cannot place %s", ToStdString(from).c_str());
                delete processor;
            }
        }
    }
    // Comes after the insertion because to was given in a group numbering that still counts the
    // source group; dropping that group earlier could shift the target.
    grapher->RemoveGroupWhenEmpty(from.group);
    afterStructureChange();
    middleFxUpdate();
    applyMonoSplitRule();
}

// The refresh runs whatever the grapher answers, and the middle effects are then given the system
// parameters again. The result is the grapher's own.
bool RuvoSigPathImpl::SplitMiddleFxOrMoveGroup(const FxIndex& index, int n) {
    WriteGuard w(*this);
    const bool result = m_ruvoSoundFlowModel->grapher->SplitMiddleFxOrMoveGroup(index, n);
    afterStructureChange();
    middleFxUpdate();
    return result;
}

// Needs no update of the middle effects, unlike SplitMiddleFxOrMoveGroup, but the dual flag must
// be stored again since this call can create the dual path.
bool RuvoSigPathImpl::SplitDualPathOrMoveFxGroup(const FxIndex& index, int n) {
    WriteGuard w(*this);
    const bool result = m_ruvoSoundFlowModel->grapher->SplitDualPathOrMoveFxGroup(index, n);
    afterStructureChange();
    return result;
}

bool RuvoSigPathImpl::RemoveGroupWhenEmpty(int group) {
    WriteGuard w(*this);
    const bool result = m_ruvoSoundFlowModel->grapher->RemoveGroupWhenEmpty(group);
    afterStructureChange();
    return result;
}

void RuvoSigPathImpl::ClearAndMergeGroup() {
    WriteGuard w(*this);
    m_ruvoSoundFlowModel->grapher->ClearAndMergeGroup();
    afterStructureChange();
}

// Flips the active state of every non-amp block whose descriptor has the given name, and lists
// each flipped block with its place and new state. Blocks are switched one by one, so with one
// active and one bypassed they swap states. No match gives an empty array, not null.
void RuvoSigPathImpl::ToggleFxByName(const std::string& name, Json::Value& answer) {
    // A read guard is enough for the walk, as no block is added, removed or moved.
    ReadGuard r(*this);
    answer = Json::Value(Json::arrayValue);
    const auto& list = m_ruvoSoundFlowModel->grapher->GetGroupList();
    for (int g = 0; g < int(list.size()); ++g) {
        const auto& group = list[size_t(g)];
        for (int n = 0; n < group->ChannelCount(); ++n)
            for (int j = 0; j < group->SizeOfChannel(n); ++j) {
                auto* deco = dynamic_cast<CFxMidiDeco*>(group->GetProcessor(n, j));
                if (!deco || !deco->descriptor()) continue;
                const std::wstring product = deco->descriptor()->productId();
                // Amps are passed over before the name is compared, so an amp that shares the name
                // stays as it is.
                if (product == L"ZemaAmp" || product == L"ZemaAmp2" || deco->isFxAmp) continue;
                if (narrow(deco->descriptor()->name()) != name) continue;
                bool active;
                if (deco->IsActive()) {
                    deco->Deactivate();
                    active = false;
                } else {
                    deco->Activate();
                    active = true;
                }
                Json::Value e(Json::objectValue);
                e["index"]["group"] = g;
                e["index"]["channel"] = n;
                e["index"]["index"] = j;
                e["active"] = active;
                answer.append(e);
            }
    }
}

} // namespace ov::zema
