#pragma once
// What the amp, cab, loader, pedal and presentation operations of the live path share: the
// amp mix-in of a decorated block, the kinds, and where the bundle's resources are.
#include "engine/CFxMidiDeco.h"
#include "engine/FxDescriptor.h"
#include "engine/SigpathGroup.h"
#include "engine/ZemaAmpFx.h"

#include <functional>
#include <string>

class ZEMADistortion;

namespace ov::sigpath {

// The designed amp behind a decorated block, or null.
inline ov::zema::ZemaAmpBase* ampBaseOf(CFx* fx) {
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    return deco ? dynamic_cast<ov::zema::ZemaAmpBase*>(deco->wrapped().get()) : nullptr;
}
inline bool isDesignerAmpKind(const std::wstring& kind) { return kind == L"ZemaAmp" || kind == L"ZemaAmp2"; }
inline std::wstring productIdOf(const CFx* fx) {
    const IFxDescriptor* d = fx ? fx->descriptor() : nullptr;
    return d ? d->productId() : std::wstring();
}
std::string narrowText(const std::wstring& w);

// The bundle's resources folder (the one holding "HTML"); tests point it at a tree of their own.
std::string ampResourcesDir();
void setAmpResourcesDirForTesting(const std::string& dir);

} // namespace ov::sigpath

class RuvoSoundFlowModel;

namespace ov::sigpath {

// The section form of a block: section 0 is the main chain (row r its position there; the blocks
// the mixer holds follow the mixer's row), section p + 1 is path p of the dual path (row k the
// position in that path). Written as an FxIndex {0, section, row}, as pedal keys carry it.
// Visits every block in that order; stops when fn answers false.
void forEachSectionPosition(RuvoSoundFlowModel* flow,
                            const std::function<bool(ov::audioprocessor::AudioProcessor* p, int section, int row)>& fn);
// Converts between the section form and the grapher's FxIndex; {-1, -1, -1} when the place
// holds no block.
ov::FxIndex sectionFormOf(RuvoSoundFlowModel* flow, const ov::FxIndex& index);
ov::FxIndex fxIndexOfSectionForm(RuvoSoundFlowModel* flow, const ov::FxIndex& sectionForm);

} // namespace ov::sigpath
