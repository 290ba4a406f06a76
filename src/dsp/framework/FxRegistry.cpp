/*
 * Joins effect ids to factories in two steps. Registrations store a maker under each class name,
 * and the first call that needs a factory matches those makers with the id table, once, to fill a
 * map with one factory per id. A class or extra id registered after that point is stored but no
 * longer reaches the map. Queries that only read the id table do not trigger the join.
 */
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>

#ifndef OV_BUILD_NUMBER
#define OV_BUILD_NUMBER "0"
#endif

namespace DSPLib {
namespace {

// Compares bytes as unsigned, so a byte of 0x80 or more sorts after ASCII whether or not char is
// signed.
struct ByteLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
    }
};

// Filled by static registration objects before main, so it is a function-local static.
std::map<std::string, FxFactoryMaker>& classMakers() {
    static std::map<std::string, FxFactoryMaker> m;
    return m;
}

using FactoryMap = std::map<std::string, std::unique_ptr<IFxFactory>, ByteLess>;
FactoryMap& factories() {
    static FactoryMap m;
    return m;
}

std::once_flag g_fillOnce;

// Function-local for the same reason as classMakers(): static objects may add to it before main.
std::vector<std::pair<std::string, std::string>>& extraIds() {
    static std::vector<std::pair<std::string, std::string>> v;
    return v;
}

const FxIdRow* findRow(const std::string& id) {
    for (const auto& r : fxIdTable())
        if (id == r.id) return &r;
    return nullptr;
}

} // namespace

bool registerExtraFxId(const char* id, const char* className) {
    extraIds().emplace_back(id, className);
    return true;
}

// Registering the same class name twice keeps the later maker.
bool registerFxClass(const char* className, FxFactoryMaker maker) {
    classMakers()[className] = std::move(maker);
    return true;
}

void initFactories() {
    // Once only: later callers see a filled map even if the first calls race.
    std::call_once(g_fillOnce, [] {
        auto& makers = classMakers();
        for (const auto& r : fxIdTable()) {
            // An id whose class has no maker gets no entry; GetMissingFxIds() reports these.
            auto it = makers.find(r.className);
            if (it != makers.end()) factories()[r.id] = it->second(); // one factory per id
        }
        // Runs after the table, so an extra id equal to a table id replaces that id's factory.
        for (const auto& [id, cls] : extraIds()) {
            auto it = makers.find(cls);
            if (it != makers.end()) factories()[id] = it->second();
        }
    });
}

std::vector<std::string> GetFxIds() {
    initFactories();
    std::vector<std::string> ids;
    ids.reserve(factories().size());
    for (const auto& kv : factories()) ids.push_back(kv.first);
    return ids;
}

// Each call makes a new object, which the caller must delete.
IFxCommon* CreateFx(const std::string& id) {
    initFactories();
    auto it = factories().find(id);
    return it == factories().end() ? nullptr : it->second->CreateFx();
}

int SizeOfFx(const std::string& id) {
    initFactories();
    auto it = factories().find(id);
    return it == factories().end() ? 0 : it->second->size();
}

std::vector<std::string> GetAllFxIds() {
    std::vector<std::string> ids;
    for (const auto& r : fxIdTable()) ids.emplace_back(r.id);
    std::sort(ids.begin(), ids.end(), ByteLess());
    return ids;
}

std::vector<std::string> GetMissingFxIds() {
    initFactories();
    std::vector<std::string> out;
    for (const auto& id : GetAllFxIds())
        if (!factories().count(id)) out.push_back(id);
    return out;
}

// Looks at the table alone, so an extra id is not known here even when IsFxAvailable() is true for
// it.
bool IsKnownFxId(const std::string& id) { return findRow(id) != nullptr; }

bool IsFxAvailable(const std::string& id) {
    initFactories();
    return factories().count(id) != 0;
}

std::string ClassOfFx(const std::string& id) {
    const FxIdRow* r = findRow(id);
    return r ? r->className : std::string();
}

} // namespace DSPLib

namespace {
// Copies at most 1023 characters, which leaves room for the terminator in the 1024-element arrays
// of DspLibInfo.
void widen(wchar_t* dst, const char* src) {
    size_t i = 0;
    for (; src[i] && i < 1023; ++i) dst[i] = wchar_t((unsigned char)src[i]);
    dst[i] = 0;
}
} // namespace

void GetDspLibInfo(DspLibInfo& info) {
    info.version = 2;
    widen(info.date, __DATE__);
    widen(info.time, __TIME__);
    widen(info.revision, OV_BUILD_NUMBER);
}
