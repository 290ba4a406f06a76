#pragma once
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Observable.h"

class CFx;
class FxDescriptorManager;

// Knows one effect id and creates its effect object.
class IFxDescriptor {
public:
    virtual ~IFxDescriptor() = default;
    virtual std::wstring name() const = 0;
    virtual CFx* createFx() = 0;
    virtual void setManager(FxDescriptorManager*) = 0;
    virtual std::wstring productId() const = 0;
};

class IFxCategory {
public:
    virtual const std::vector<IFxDescriptor*>& descriptors() const = 0;
    virtual void AddDescriptor(IFxDescriptor*) = 0;
    virtual ~IFxCategory() = default;
    virtual std::wstring Name() const = 0;
    virtual int LabelDisplayMode() const = 0;
};

class FxCategory : public IFxCategory {
public:
    FxCategory(std::wstring name, int labelDisplayMode) : m_name(std::move(name)), m_labelDisplayMode(labelDisplayMode) {}
    ~FxCategory() override;
    const std::vector<IFxDescriptor*>& descriptors() const override { return m_descriptors; }
    void AddDescriptor(IFxDescriptor* d) override { m_descriptors.push_back(d); }
    std::wstring Name() const override { return m_name; }
    int LabelDisplayMode() const override { return m_labelDisplayMode; }

private:
    std::vector<IFxDescriptor*> m_descriptors;
    std::wstring m_name;
    int m_labelDisplayMode;
};

class IFxDescriptorProvider {
public:
    virtual ~IFxDescriptorProvider() = default;
    virtual IFxDescriptor* getFxProvider(const std::string& id) = 0;
};

// Descriptors by effect id. AddDescriptor does not take ownership; AdoptDescriptor does, and
// the adopted descriptors (also those a later one of the same name replaced) live as long as
// the manager.
class FxDescriptorManager : public IFxDescriptorProvider {
public:
    FxDescriptorManager() = default;
    FxDescriptorManager(const FxDescriptorManager&) = delete;
    FxDescriptorManager& operator=(const FxDescriptorManager&) = delete;
    ~FxDescriptorManager() override;
    void AddDescriptor(IFxDescriptor* d);
    void AdoptDescriptor(IFxDescriptor* d);
    IFxDescriptor* getFxProvider(const std::string& id) override;
    const std::map<std::string, IFxDescriptor*>& descriptors() const { return m_map; }

private:
    std::map<std::string, IFxDescriptor*> m_map;
    std::vector<std::unique_ptr<IFxDescriptor>> m_owned;
};

// The descriptor of an ordinary registry effect: a two-channel holder of the id.
class FxDescriptor : public IFxDescriptor {
public:
    explicit FxDescriptor(std::wstring name) : m_name(std::move(name)) {}
    std::wstring name() const override { return m_name; }
    CFx* createFx() override; // throws std::invalid_argument for an id the registry lacks
    void setManager(FxDescriptorManager* m) override { m_manager = m; }
    std::wstring productId() const override { return m_name; }

protected:
    FxDescriptorManager* m_manager = nullptr;
    std::wstring m_name;
};

// The process-wide pool of effect objects; released objects are handed out again.
class FxPool {
public:
    static FxPool& sharedInstance();
    // Null when the descriptor creates no object. A reused object keeps its settings but starts
    // from silence.
    std::shared_ptr<CFx> CreateFx(IFxDescriptor* descriptor, bool fresh);
    // The recorded default values of an id, taken under the pool mutex; false when none.
    bool defaultParams(const std::string& id, std::vector<double>& out);
    // Objects of an id held by the pool (for diagnostics and tests).
    size_t countOf(const std::wstring& id);
    // Drops the pooled objects made by a descriptor that is about to die, so that none is
    // handed out again with a dangling descriptor.
    void forgetDescriptor(const IFxDescriptor* d);

    CppLock lock;

private:
    FxPool() = default;
    std::map<std::wstring, std::list<std::shared_ptr<CFx>>> pool;
};

// Default parameter values per effect id; guard with FxPool::sharedInstance().lock.
std::map<std::string, std::vector<double>>& defaultParamMap();
