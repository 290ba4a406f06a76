/*
 * Finds effects in the sound-flow model for callers in the signal path. One lookup goes through
 * the grapher by group, channel and index and accepts pedals; the other walks the chain, including
 * the parallel paths of splitters, and collects amps. Both decide by the product id in the
 * effect's descriptor.
 */
#include "sigpath/manager/fxdata/FxData.h"

#include "app/Log.h"
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/CFxs.h"
#include "engine/DualPath.h"
#include "engine/FxDescriptor.h"
#include "engine/RuvoSoundFlowModel.h"

namespace ov::sigpath {

using audioprocessor::AudioProcessor;

namespace {

// A missing effect or descriptor gives an empty id, which matches none of the product names below.
std::wstring productIdOf(const CFx* fx) {
    const IFxDescriptor* d = fx ? fx->descriptor() : nullptr;
    return d ? d->productId() : std::wstring();
}

bool isPedalProduct(const std::wstring& id) {
    return id == L"ZemaDistortion" || id == L"ZemaDelay" || id == L"ZemaModulation";
}

bool isAmpProduct(const std::wstring& id) { return id == L"ZemaAmp" || id == L"ZemaAmp2"; }

} // namespace

// Null has two meanings: an effect that is not a pedal returns it silently, while a bad position
// or missing model also logs the failure.
CFx* GetDistOnSigPath(RuvoSoundFlowModel* flow, const FxIndex& index) {
    if (flow && flow->grapher) {
        const int groups = flow->grapher->GetGroupSize();
        if (index.group < 0 || index.group >= groups) {
            OVLOG(4, "RuvoSigPath::GetFxFromSigPath error, group: %d is out of size: %d", index.group, groups);
        } else {
            const auto& group = *flow->grapher->GetGroup(index.group);
            AudioProcessor* p = group ? group->GetProcessor(index.channel, index.index) : nullptr;
            if (auto* fx = p ? dynamic_cast<CFx*>(p) : nullptr) {
                if (!isPedalProduct(productIdOf(fx))) return nullptr;
                // The product check uses the decorator, but the caller receives the effect inside
                // it.
                if (auto* deco = dynamic_cast<CFxMidiDeco*>(fx)) return deco->wrapped().get();
                return fx;
            }
        }
    }
    OVLOG(4, "RuvoSigPathImpl::GetFxFromSigPath error, cannot get fx: %d, %d, %d", index.group, index.channel,
          index.index);
    return nullptr;
}

// Fills the slots from 0 in chain order and leaves the rest unchanged, so the caller should pass a
// cleared object. Without a model or chain nothing is written.
void findAmpOnSigpath(RuvoSoundFlowModel* flow, AmpTypeObj& found) {
    if (!flow || !flow->chain) {
        OVLOG(2, "m_ruvoSoundFlowModel is null");
        return;
    }
    int n = 0;
    auto record = [&](CFxMidiDeco* deco, const std::wstring& id) {
        // There are four slots, 0 to 3. A fifth amp is ignored, though the walk goes on.
        if (n >= 4) return;
        found.fx[n] = deco;
        found.productId[n] = id;
        ++n;
    };
    CFxs* top = flow->chain;
    for (size_t i = 0; i < top->size(); ++i) {
        AudioProcessor* p = top->at(int(i));
        if (!p) continue;
        if (p->isSplitter()) {
            auto* splitter = dynamic_cast<ov::Splitter*>(p);
            if (!splitter) continue;
            auto& paths = static_cast<audioprocessor::ParallelAudioProcessorGroup&>(*splitter);
            for (size_t k = 0; k < paths.size(); ++k) {
                auto* path = dynamic_cast<CFxs*>(paths.at(int(k)));
                if (!path || path->size() == 0) continue;
                for (size_t j = 0; j < path->size(); ++j) {
                    auto* deco = dynamic_cast<CFxMidiDeco*>(path->at(int(j)));
                    if (!deco) continue;
                    const std::wstring id = productIdOf(deco);
                    // An expansion pack amp ends the search of this path only; the splitter's
                    // other paths are still searched. A path holding ZemaAmp, an expansion amp and
                    // ZemaAmp2 records just the first.
                    if (isAmpProduct(id)) record(deco, id);
                    else if (ZemaZa2Helper::isExpansionPackAmp(id)) break;
                }
            }
            // A splitter is finished here and is not tested as an effect itself.
            continue;
        }
        if (auto* deco = dynamic_cast<CFxMidiDeco*>(p)) {
            const std::wstring id = productIdOf(deco);
            if (isAmpProduct(id)) record(deco, id);
        }
    }
}

} // namespace ov::sigpath
