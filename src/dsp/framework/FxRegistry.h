#pragma once
#include "dsp/framework/IFxCommon.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DSPLib {

// The abstract factory of one effect class.
class IFxFactory {
public:
    virtual IFxCommon* CreateFx() = 0;
    virtual ~IFxFactory() = default;
    virtual int size() = 0;
};

template <class T>
class FxFactory : public IFxFactory {
public:
    IFxCommon* CreateFx() override { return static_cast<IFxCommon*>(new T()); }
    int size() override { return int(sizeof(T)); }
};

// One row of the id table.
struct FxIdRow {
    const char* id;
    const char* className;
    int subsystem; // which family builds the class
};
const std::vector<FxIdRow>& fxIdTable();

// Registry use. Ids compare byte by byte; look-up is exact and case-sensitive.
std::vector<std::string> GetFxIds();           // the ids whose class is built, ascending
IFxCommon* CreateFx(const std::string& id);    // null for an unknown or not-yet-built id
int SizeOfFx(const std::string& id);           // 0 for an unknown or not-yet-built id
void initFactories();

// Every id of the table, ascending, built or not; and the ids whose class is not built yet.
std::vector<std::string> GetAllFxIds();
std::vector<std::string> GetMissingFxIds();
bool IsKnownFxId(const std::string& id);
bool IsFxAvailable(const std::string& id);
std::string ClassOfFx(const std::string& id); // empty for an unknown id

// Class registration: each family registers its classes by class name; the table maps ids to them.
using FxFactoryMaker = std::function<std::unique_ptr<IFxFactory>()>;
bool registerFxClass(const char* className, FxFactoryMaker maker);

// An id outside the product's table (test doubles, tools); must be registered before first use.
bool registerExtraFxId(const char* id, const char* className);

template <class T>
struct FxClassRegistration {
    explicit FxClassRegistration(const char* className) {
        registerFxClass(className, [] { return std::unique_ptr<IFxFactory>(new FxFactory<T>()); });
    }
};

} // namespace DSPLib

// Registers class T under its own name; place once in the class's source file.
#define OV_REGISTER_FX(T) static const ::DSPLib::FxClassRegistration<T> ov_fx_registration_##T(#T)

struct DspLibInfo {
    int version;
    wchar_t date[1024];
    wchar_t time[1024];
    wchar_t revision[1024];
};
void GetDspLibInfo(DspLibInfo& info);
