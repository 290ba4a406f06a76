#pragma once
// Hands work to the message thread without a blocking call into it: the caller waits on its own
// event, for a limited time or until told to give up, so a message thread that is tearing down
// (or busy) can never deadlock a waiting thread.
#include <functional>

namespace ov::webhost {

// Runs fn on the message thread (at once when called there). Waits until it ran, at most
// timeoutMs (negative: no limit), checking cancelled every few milliseconds. True when fn ran.
// fn may still run after a false return, so it must only write to state it shares by ownership.
bool callOnMessageThread(std::function<void()> fn, int timeoutMs, const std::function<bool()>& cancelled = {});

}  // namespace ov::webhost
