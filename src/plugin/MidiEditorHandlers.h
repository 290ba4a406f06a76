#pragma once
// The MIDI and device command handlers on the editor's registry: each keeps its own table of
// (params, result) operations; the registry's base runs them by name.
#include "commands/NativeCommandHandler.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ov::plugin {

template <class Inner>
class ForwardingCommandHandler : public NativeCommandHandler {
public:
    explicit ForwardingCommandHandler(std::unique_ptr<Inner> inner) : m_inner(std::move(inner)) {
        std::vector<std::pair<std::string, Command>> table;
        for (const std::string& name : m_inner->commandNames())
            table.emplace_back(name, [this, name](NativeContext& ctx) { m_inner->processCommand(name, ctx.params, ctx.result); });
        setCommands(std::move(table));
    }
    Inner& inner() { return *m_inner; }

private:
    std::unique_ptr<Inner> m_inner;
};

} // namespace ov::plugin
