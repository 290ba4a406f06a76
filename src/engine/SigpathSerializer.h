/*
 * A preset entry is produced by asking component serializers in the same shape: IsAccept tells
 * whether one takes an effect, and SerializeToJson writes the entry into out. The concrete
 * serializer owns the component list and holds the preset name, the version and the delegate next
 * to it. The three components divide effects by the isSplitter and isMixer flags, so every effect
 * is accepted by at least one of them. Name, version and components go in through the non-const
 * calls; Serialize itself is const and works from that stored state.
 */
#pragma once
// Writes the processor graph back into the entries of a preset document.
#include "engine/CFx.h"
#include "engine/SigpathFXDelegate.h"

#include <json/json.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace ov {

class SigpathComponentSerializer {
public:
    // Virtual because the components are owned, and so deleted, through pointers to this base.
    virtual ~SigpathComponentSerializer() = default;
    virtual bool IsAccept(const CFx& fx) const = 0;
    virtual bool SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& fx, int index) const = 0;
};

class SigpathSerializer {
public:
    virtual ~SigpathSerializer() = default;
    // The effect's entry; an empty object when no serializer takes it, the string "" on failure.
    virtual Json::Value Serialize(const CFx& fx, int index) const = 0;
    virtual void ConfigPresetName(const std::string& name) = 0;
    virtual void ConfigPresetVersion(const std::string& version) = 0;
    virtual void AppendComponentSerializer(std::unique_ptr<SigpathComponentSerializer> s) = 0;
};

// An entry that could not be written (the serializer's failure value).
inline bool IsFailedEntry(const Json::Value& entry) { return entry.isString() && entry.asString().empty(); }

namespace detail {

class ConcreteSigpathSerializer : public SigpathSerializer {
public:
    // The delegate is only stored and not deleted here, so it must stay alive for as long as the
    // serializer uses it.
    explicit ConcreteSigpathSerializer(const SigpathFXDelegate* delegate) : m_delegate(delegate) {}
    Json::Value Serialize(const CFx& fx, int index) const override;
    void ConfigPresetName(const std::string& name) override { m_name = name; }
    void ConfigPresetVersion(const std::string& version) override { m_version = version; }
    void AppendComponentSerializer(std::unique_ptr<SigpathComponentSerializer> s) override;

private:
    const SigpathFXDelegate* m_delegate;
    std::string m_name;
    std::string m_version;
    std::vector<std::unique_ptr<SigpathComponentSerializer>> m_serializers;
};

class SigpathCFXSerializer : public SigpathComponentSerializer {
public:
    // The flags alone decide: with both false the effect is taken here, and with either one true
    // it is left to the mixer or splitter serializer.
    bool IsAccept(const CFx& fx) const override { return !fx.isSplitter() && !fx.isMixer(); }
    bool SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& fx, int index) const override;
};

class SigpathMixerSerializer : public SigpathComponentSerializer {
public:
    bool IsAccept(const CFx& fx) const override { return fx.isMixer(); }
    bool SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& fx, int index) const override;
};

class SigpathSplitterSerializer : public SigpathComponentSerializer {
public:
    bool IsAccept(const CFx& fx) const override { return fx.isSplitter(); }
    bool SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& fx, int index) const override;
    void GetEmbeddedObj(const SigpathFXDelegate& delegate, const CFx& splitter, int index,
                        std::list<const CFx*>& amps, std::list<const CFx*>& pedals) const;
};

} // namespace detail
} // namespace ov
