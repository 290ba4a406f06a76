// Effect addressing, per-block operations and the amp lookup.
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace ov::audioprocessor;

namespace ov::zema {

// Keeps the low eight bits of each wide character, so ASCII text such as a product id comes
// through unchanged. A wider character is cut, not encoded: U+0141 becomes 0x41, the letter A.
std::string RuvoSigPathImpl::narrow(const std::wstring& w) const {
    std::string s;
    s.reserve(w.size());
    for (wchar_t c : w) s += char(c & 0xff);
    return s;
}

// Takes no lock itself, so the caller must hold a path guard for as long as it uses the returned
// pointer, which belongs to the chain. An address without a block is logged and answered with
// null, which callers have to test.
CFx* RuvoSigPathImpl::GetFxFromSigPath(const FxIndex& index) const {
    CFx* fx = m_ruvoSoundFlowModel->GetFxFromSigPath(index);
    if (!fx)
        OV_ENGINE_LOG(4, "RuvoSigPathImpl::GetFxFromSigPath error, cannot get fx: %d, %d, %d", index.group,
                      index.channel, index.index);
    return fx;
}

// Same contract as GetFxFromSigPath, but through the model's NoDecay lookup. Activation and the
// reading and writing of parameter values use this one; texts, meters, types and the amp lookup
// use the other.
CFx* RuvoSigPathImpl::GetFxFromSigPathNoDecay(const FxIndex& index) const {
    CFx* fx = m_ruvoSoundFlowModel->GetFxFromSigPathNoDecay(index);
    if (!fx)
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::GetFxFromSigPathNoDecay error, cannot get fx: %d, %d, %d", index.group,
                      index.channel, index.index);
    return fx;
}

// The read side of the path lock is enough because the block changes its own state while the chain
// keeps its structure. True means that a block was found at the index.
bool RuvoSigPathImpl::ActivateFx(const FxIndex& index) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPathNoDecay(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "Not able to activate fx");
        return false;
    }
    fx->Activate(false);
    return true;
}

bool RuvoSigPathImpl::DeactivateFx(const FxIndex& index) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPathNoDecay(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "Not able to activate fx");
        return false;
    }
    fx->Deactivate();
    return true;
}

// False stands both for an inactive block and for an address without a block; only the log tells
// the two apart.
bool RuvoSigPathImpl::IsActive(const FxIndex& index) const {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPathNoDecay(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "Not able to check if fx is active");
        return false;
    }
    return fx->IsActive();
}

bool RuvoSigPathImpl::SetSelected(const FxIndex& index) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "Not able to found selected fx");
        return false;
    }
    m_ruvoSoundFlowModel->SetSelectedProcessor(fx, 0);
    return true;
}

// Looks the block up first and checks the value second, so an unknown address is reported as such
// even when the value is bad too. Neither failure reaches the caller, as nothing is returned.
void RuvoSigPathImpl::SetFxParameter(const FxIndex& index, int parameter, float value) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPathNoDecay(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "fx is null. group = %d, channel = %d, index = %d, id = %d, value = %f", index.group,
                      index.channel, index.index, parameter, double(value));
        return;
    }
    // NaN or infinity stops here and the block keeps its previous value. Finite values pass on
    // without being clamped to a range.
    if (!std::isfinite(value)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SetFxParameter error, value of parameter %d is not a number", parameter);
        return;
    }
    // Parameters of a splitter or mixer are written under the routing mutex as well. It is taken
    // after the read guard; code that needs both locks should keep that order to avoid a deadlock.
    if (fx->isSplitter() || fx->isMixer()) {
        std::lock_guard<std::recursive_mutex> g(m_routingMutex);
        fx->setParameter(parameter, value);
        return;
    }
    fx->setParameter(parameter, value);
}

// A missing block gives 0.0, which a caller cannot tell from a parameter that really is zero.
float RuvoSigPathImpl::GetFxParameter(const FxIndex& index, int parameter) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPathNoDecay(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "fx is null");
        return 0.0f;
    }
    return fx->getParameter(parameter);
}

std::string RuvoSigPathImpl::GetFxParameterText(const FxIndex& index, int parameter) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) {
        OV_ENGINE_LOG(4, "RuvoSigPathImpl::GetFxParameterText, fx is null ");
        return std::string();
    }
    return ov::engine::toUtf8(fx->getParameterText(parameter));
}

float RuvoSigPathImpl::GetFxRealtimeData(const FxIndex& index, int id) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "fx is null");
        return 0.0f;
    }
    // The buffer has the size the effect reports, so that meters larger than one value are read
    // at all (an effect answers only for its exact size).
    const int size = fx->realtimeDataSize(id);
    // An id without data ends here, so the read below is made only with a positive size.
    if (size <= 0) return 0.0f;
    // The size is in bytes and the buffer in floats, so it is rounded up and one spare float is
    // added. A size of 6 gives (6 + 3) / 4 + 1 = 3 floats, or 12 bytes, while the effect is still
    // asked for exactly 6.
    std::vector<float> buffer(size_t((size + 3) / 4) + 1, 0.0f);
    fx->getRealtimeData(id, buffer.data(), size);
    // Only the first float goes back, however many the effect wrote.
    return buffer[0];
}

// Reads the data from the effect inside the decorator and returns it as an array of numbers. A
// missing block, one without a decorator and data shorter than one float all give an empty array.
Json::Value RuvoSigPathImpl::GetBinaryData(const FxIndex& index, int id, int) {
    ReadGuard r(*this);
    Json::Value out(Json::arrayValue);
    // Designer amps answer through their impulse-response block once the amp effects exist;
    // until then every block answers with its own data.
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) return out;
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    if (!deco) return out;
    const std::shared_ptr<CFx>& source = deco->wrapped();
    const int size = source->getBinaryDataSize(id, 0);
    if (size < 4) return out;
    // Clearing the two low bits rounds the length down to whole floats: 10 bytes become 8, so two
    // values are read and the last two bytes are left out.
    const int length = size & ~3;
    std::vector<float> buffer(size_t(length / 4), 0.0f);
    source->getBinaryData(id, buffer.data(), length, 0);
    // JSON has no form for NaN, so such a sample is written as 0 and the later ones keep their
    // positions.
    for (float v : buffer) out.append(std::isnan(v) ? 0.0 : double(v));
    return out;
}

std::string RuvoSigPathImpl::GetObjType(const FxIndex& index) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx || !fx->descriptor()) {
        OV_ENGINE_LOG(2, "fx is null");
        return std::string();
    }
    return narrow(fx->descriptor()->productId());
}

void RuvoSigPathImpl::PrintFxName(FxIndex index) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (fx) OV_ENGINE_LOG(4, "cfx = %s", fx->name().c_str());
}

// Splitters and mixers are answered with fixed words before the decorator is looked at; other
// blocks give the uuid their decorator carries. An empty string means no block, or one without a
// decorator.
std::string RuvoSigPathImpl::getUuid(FxIndex index) {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) return std::string();
    if (fx->isSplitter()) return "Splitter";
    if (fx->isMixer()) return "Mixer";
    if (auto* d = dynamic_cast<CFxMidiDeco*>(fx)) return d->uuid;
    return std::string();
}

void RuvoSigPathImpl::SetFxModulePresetName(const FxIndex& index, std::string name) {
    ReadGuard r(*this);
    // Asks the model directly and so skips the error log: naming an address without a block does
    // nothing, because the cast of a null pointer is null.
    CFx* fx = m_ruvoSoundFlowModel->GetFxFromSigPath(index);
    if (auto* d = dynamic_cast<CFxMidiDeco*>(fx)) d->setModulePresetName(std::move(name));
}

// Path 0 counts the main chain, and paths 1 and 2 count the branches of a splitter. A missing main
// chain counts as 0, while a bad path number, a missing splitter or a missing branch gives -1.
int RuvoSigPathImpl::SigpathPresetCount(int path) {
    ReadGuard r(*this);
    CFxs* chain = m_ruvoSoundFlowModel->chain;
    if (path == 0) return chain ? int(chain->size()) : 0;
    if (path != 1 && path != 2) {
        OV_ENGINE_LOG(2, "bad path index %d", path);
        return -1;
    }
    AudioProcessor* splitter = nullptr;
    for (int i = 0; chain && i < int(chain->size()); ++i) {
        AudioProcessor* ap = chain->at(i);
        if (!ap) {
            OV_ENGINE_LOG(2, "ap is null");
            return -1;
        }
        // The search ends at the first splitter, so the branches counted below are those of that
        // one.
        if (ap->isSplitter()) {
            splitter = ap;
            break;
        }
    }
    if (!splitter) {
        OV_ENGINE_LOG(2, "No dual path");
        return -1;
    }
    auto* group = dynamic_cast<AudioProcessorGroup*>(splitter);
    // Paths count from 1 and branches from 0: path 2 needs a group of at least two and reads
    // at(1).
    if (!group || int(group->size()) < path) {
        OV_ENGINE_LOG(2, "pathIndex > splitter->Count()");
        return -1;
    }
    auto* fxs = dynamic_cast<CFxs*>(group->at(path - 1));
    if (!fxs) {
        OV_ENGINE_LOG(2, "sigpath is null");
        return -1;
    }
    return int(fxs->size());
}

int RuvoSigPathImpl::GetGroupSize() {
    ReadGuard r(*this);
    return m_ruvoSoundFlowModel->grapher->GetGroupSize();
}

// An unknown group gives -1; the iterator must be compared with the end of the list before it is
// dereferenced.
int RuvoSigPathImpl::GetFxSize(int group, int channel) {
    ReadGuard r(*this);
    auto* grapher = m_ruvoSoundFlowModel->grapher;
    auto it = grapher->GetGroup(group);
    if (it == grapher->GetGroupList().end()) return -1;
    return (*it)->GetFxSize(channel);
}

// Decides whether a block is an amp and which kind, and the amp and cab methods branch on that
// kind. With no block, kind is left untouched; with a block that is no amp the result is null, yet
// kind already holds its product id. Callers should therefore test the pointer and not the string.
CFx* RuvoSigPathImpl::GetAmpOnSigPath(const FxIndex& index, std::wstring& kind) const {
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) return nullptr;
    kind = fx->descriptor() ? fx->descriptor()->productId() : std::wstring();
    if (kind == L"ZemaAmp" || kind == L"ZemaAmp2") return fx;
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    if (!deco) return nullptr;
    // Expansion blocks get a common kind in place of their product id, so callers compare with two
    // names only. The head flag is tested first and wins over the cab test, which still needs the
    // product id in kind.
    if (deco->isFxAmp) {
        kind = L"PackAmpHead";
        return fx;
    }
    if (ZemaZa2Helper::isExpansionCab(kind)) {
        kind = L"PackAmpCab";
        return fx;
    }
    return nullptr;
}

bool RuvoSigPathImpl::IsAmpPreset(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    return GetAmpOnSigPath(index, kind) != nullptr;
}

} // namespace ov::zema
