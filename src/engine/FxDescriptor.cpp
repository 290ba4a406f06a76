/*
 * Finds effect descriptors by id, builds effect objects from them and recycles those objects
 * through a process-wide pool. The pool keeps a reference to each object it makes and hands one
 * out again when that reference is the only one left. Its lock also covers the default values
 * recorded when an id is first built.
 */
#include "engine/FxDescriptor.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFx.h"

// The category owns its descriptors, unlike the manager's AddDescriptor.
FxCategory::~FxCategory() {
    for (auto it = m_descriptors.rbegin(); it != m_descriptors.rend(); ++it) delete *it;
}

void FxDescriptorManager::AddDescriptor(IFxDescriptor* d) {
    if (!d) return;
    m_map[ov::engine::toUtf8(d->name())] = d;
}

void FxDescriptorManager::AdoptDescriptor(IFxDescriptor* d) {
    if (!d) return;
    m_owned.emplace_back(d);
    AddDescriptor(d);
}

// Runs before m_owned frees the descriptors, so the pool can still compare their addresses.
// Effects in use elsewhere stay alive.
FxDescriptorManager::~FxDescriptorManager() {
    for (auto& d : m_owned) FxPool::sharedInstance().forgetDescriptor(d.get());
}

IFxDescriptor* FxDescriptorManager::getFxProvider(const std::string& id) {
    auto it = m_map.find(id);
    return it == m_map.end() ? nullptr : it->second;
}

CFx* FxDescriptor::createFx() {
    auto dsp = std::make_unique<DSPLib::MultiChannelFx>(ov::engine::toUtf8(m_name));
    dsp->setChannels(2);
    return new CFx(this, dsp.release());
}

FxPool& FxPool::sharedInstance() {
    static FxPool* pool = new FxPool(); // lives to process exit; effects may outlive statics
    return *pool;
}

std::map<std::string, std::vector<double>>& defaultParamMap() {
    static auto* m = new std::map<std::string, std::vector<double>>();
    return *m;
}

// The lock is held throughout and is not recursive, so createFx and Reset must not call the pool.
// With two objects in use, a third request builds a new one; once either is released its count
// falls to 1 and it is reused.
std::shared_ptr<CFx> FxPool::CreateFx(IFxDescriptor* d, bool fresh) {
    if (!d) return nullptr;
    std::lock_guard<CppLock> g(lock);
    auto& list = pool[d->name()];
    if (!fresh)
        for (auto& e : list)
            if (e.use_count() == 1) {
                // The settings stay for the caller to set, but the sound a previous chain left
                // in it (delay lines, reverb tails, envelopes) must not play in the new one.
                e->Reset();
                return e;
            }
    CFx* raw = d->createFx();
    if (!raw) return nullptr;
    std::shared_ptr<CFx> obj(raw);
    std::string narrow;
    // Keeps the low byte of each character, which equals the UTF-8 id for ASCII names.
    for (wchar_t c : d->name()) narrow += char(static_cast<unsigned char>(c & 0xFF));
    auto& defaults = defaultParamMap();
    // Recorded before any caller can change the new object, and not overwritten by later ones.
    if (!defaults.count(narrow)) {
        std::vector<double> v;
        for (int i = 0; i < obj->getNumParameters(); ++i) v.push_back(double(obj->getParameter(i)));
        defaults.emplace(narrow, std::move(v));
    }
    list.push_back(obj);
    return list.back();
}

// Leaves out untouched when it returns false.
bool FxPool::defaultParams(const std::string& id, std::vector<double>& out) {
    std::lock_guard<CppLock> g(lock);
    auto& m = defaultParamMap();
    auto it = m.find(id);
    if (it == m.end()) return false;
    out = it->second;
    return true;
}

// Counts idle objects and those in use; find avoids adding an empty entry.
size_t FxPool::countOf(const std::wstring& id) {
    std::lock_guard<CppLock> g(lock);
    auto it = pool.find(id);
    return it == pool.end() ? 0 : it->second.size();
}

void FxPool::forgetDescriptor(const IFxDescriptor* d) {
    if (!d) return;
    std::lock_guard<CppLock> g(lock);
    for (auto& [id, list] : pool) list.remove_if([d](const std::shared_ptr<CFx>& e) { return e && e->descriptor() == d; });
}
