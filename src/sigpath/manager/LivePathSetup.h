#pragma once
#include "sigpath/manager/AudioProcessorManager.h"

#include "engine/RuvoSoundFlowModel.h"

namespace ov::zema {

// The live signal path as the manager builds and runs it.
struct AudioProcessorManagerImpl::LivePath {
    LivePath();
    ~LivePath();
    audioprocessor::AudioProcessor* processor();
    IRuvoSigPath* sigPath();
    RuvoSoundFlowModel* flow();

    std::unique_ptr<RuvoSoundFlowModel> m_flow;
};

} // namespace ov::zema
