#pragma once
#include "engine/SigpathGroupGrapher.h"

#include <functional>
#include <tuple>

class ISigPathObserver : public IObserver {
public:
    virtual void SelectedProcessorChanged(int) {}
};

// The live effect chain with its grapher and the selected processor.
class RuvoSigPath : public Observable<ISigPathObserver> {
public:
    RuvoSigPath();
    ~RuvoSigPath() override;

    void SetSelectedProcessor(ov::audioprocessor::AudioProcessor* p, int n);
    std::tuple<int, int, int> PathOfProcessor(ov::audioprocessor::AudioProcessor* p) const;
    void ForEachProcessor(const std::function<void(const ov::FxIndex&, ov::audioprocessor::AudioProcessor*, bool&)>& visitor);
    CFx* GetFxFromSigPath(const ov::FxIndex& index);
    // The effect object at an index without unwrapping a middle effect; null when none.
    CFx* GetFxFromSigPathNoDecay(const ov::FxIndex& index);
    int NumOfMixer() const;
    void clearFxs(bool keepSplitters);

    CFxs* chain = nullptr;
    ov::detail::ConcreteSigpathGroupGrapher* grapher = nullptr;
    ov::audioprocessor::AudioProcessor* selected = nullptr;
};

namespace ov::sigpath {
class SigpathOperator {
public:
    static void ForAllSigpath(RuvoSigPath* sp, const std::function<void(CFx*)>& fn);
};
} // namespace ov::sigpath
