#pragma once
// What the amp, cab, loader, pedal and presentation operations of the live path share: the
// amp mix-in of a decorated block, the kinds, and where the bundle's resources are.
#include "engine/CFxMidiDeco.h"
#include "engine/FxDescriptor.h"
#include "engine/ZemaAmpFx.h"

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
