#pragma once
#include <functional>
#include <string>

namespace ov::zema { class IBlock; }

namespace ov::sigpath {

// What the live signal path needs of a designer amp effect (the amp part of both amp
// generations). The amp effects implement it beside CFx; the live path finds it on the wrapped
// effect of a decorated block with dynamic_cast.
class IDesignerAmp {
public:
    virtual ~IDesignerAmp() = default;
    // 0 the head instance, any other value the cab instance.
    virtual int ampPart() const = 0;
    // The amp's internal blocks: the head chain first, then the cab chain.
    virtual void forEachAmpBlock(const std::function<void(ov::zema::IBlock&)>& fn) = 0;
    // Gives every internal block back the active state stored with the amp.
    virtual void applyOriginActiveState() = 0;
    virtual void setStereoOut(bool on) = 0;
    virtual bool stereoOut() const = 0;
};

} // namespace ov::sigpath
