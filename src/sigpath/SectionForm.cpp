// The section form of the chain's blocks and its conversion to and from the grapher's places.
#include "engine/CFxs.h"
#include "engine/DualPath.h"
#include "engine/RuvoSoundFlowModel.h"
#include "sigpath/AmpAccess.h"

using ov::audioprocessor::AudioProcessor;
using ov::audioprocessor::AudioProcessorGroup;

namespace ov::sigpath {

// Walks the main chain in order and hands each block to fn with its section and row; fn returns
// false to end the whole walk. Section 0 is the main chain, section k + 1 is path k behind the
// splitter. For a chain A, splitter, mixer holding X, then B, the rows in section 0 are A 0,
// splitter 1, mixer 2, X 3 and B 4.
void forEachSectionPosition(RuvoSoundFlowModel* flow, const std::function<bool(AudioProcessor*, int, int)>& fn) {
    if (!flow || !flow->chain) return;
    CFxs* chain = flow->chain;
    int row = 0;
    for (size_t pos = 0; pos < chain->size(); ++pos, ++row) {
        AudioProcessor* p = chain->at(int(pos));
        // An empty slot is not reported but still uses up its row, because the loop header
        // advances row as well.
        if (!p) continue;
        if (!fn(p, 0, row)) return;
        if (p->isSplitter()) {
            auto* paths = dynamic_cast<AudioProcessorGroup*>(p);
            if (!paths) continue;
            for (size_t k = 0; k < paths->size(); ++k) {
                // Children that are no path keep their place in the numbering.
                auto* path = dynamic_cast<CFxs*>(paths->at(int(k)));
                if (!path) continue;
                for (size_t j = 0; j < path->size(); ++j)
                    if (AudioProcessor* fx = path->at(int(j)))
                        if (!fn(fx, int(k) + 1, int(j))) return;
            }
        } else if (p->isMixer()) {
            // The mixer holds the blocks behind it; they keep their rows on the main chain.
            auto* rest = dynamic_cast<AudioProcessorGroup*>(p);
            if (!rest) continue;
            for (size_t j = 0; j < rest->size(); ++j)
                if (AudioProcessor* fx = rest->at(int(j))) {
                    // Pushes the rows of later chain blocks back too, so row can run ahead of pos
                    // from here on.
                    ++row;
                    if (!fn(fx, 0, row)) return;
                }
        }
    }
}

namespace {

// Equality by value also counts, so two distinct objects may match; a null on either side never
// does.
bool same(AudioProcessor* a, AudioProcessor* b) { return a && b && (a == b || *a == *b); }

} // namespace

// Returns -1 in all three fields when the place does not exist or its block is not met on the
// walk. A found form always has group 0.
ov::FxIndex sectionFormOf(RuvoSoundFlowModel* flow, const ov::FxIndex& index) {
    ov::FxIndex out{-1, -1, -1};
    if (!flow || !flow->grapher) return out;
    auto it = flow->grapher->GetGroup(index.group);
    if (it == flow->grapher->GetGroupList().end()) return out;
    AudioProcessor* target = (*it)->GetProcessor(index.channel, index.index);
    if (!target) return out;
    // The first match in walking order wins.
    forEachSectionPosition(flow, [&](AudioProcessor* p, int section, int row) {
        if (!same(p, target)) return true;
        out = ov::FxIndex{0, section, row};
        return false;
    });
    return out;
}

// The reverse of sectionFormOf: it walks to the block at the given section and row, then searches
// the grapher's groups for it. Only forms with group 0 are accepted.
ov::FxIndex fxIndexOfSectionForm(RuvoSoundFlowModel* flow, const ov::FxIndex& form) {
    ov::FxIndex out{-1, -1, -1};
    if (!flow || !flow->grapher || form.group != 0) return out;
    AudioProcessor* target = nullptr;
    forEachSectionPosition(flow, [&](AudioProcessor* p, int section, int row) {
        if (section != form.channel || row != form.index) return true;
        target = p;
        return false;
    });
    if (!target) return out;
    const auto& list = flow->grapher->GetGroupList();
    for (int g = 0; g < int(list.size()); ++g)
        for (int c = 0; c < list[size_t(g)]->ChannelCount(); ++c)
            for (int i = 0; i < list[size_t(g)]->SizeOfChannel(c); ++i)
                if (same(list[size_t(g)]->GetProcessor(c, i), target)) return ov::FxIndex{g, c, i};
    return out;
}

} // namespace ov::sigpath
