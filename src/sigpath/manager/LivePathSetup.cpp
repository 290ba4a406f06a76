#include "sigpath/manager/LivePathSetup.h"

#include "app/ZemaZa2Helper.h"

namespace ov::zema {

AudioProcessorManagerImpl::LivePath::LivePath() {
    ZemaZa2Helper().setupBundleToDoc(false);
    m_flow = std::make_unique<RuvoSoundFlowModel>();
    // The global EQ starts flat and switched off.
    if (const auto& eq = m_flow->globalEQ()) {
        for (int i = 0; i < eq->getNumParameters(); ++i) eq->setParameter(i, 0.5f);
        eq->Deactivate();
    }
}

AudioProcessorManagerImpl::LivePath::~LivePath() = default;

audioprocessor::AudioProcessor* AudioProcessorManagerImpl::LivePath::processor() { return m_flow.get(); }

IRuvoSigPath* AudioProcessorManagerImpl::LivePath::sigPath() { return nullptr; }

RuvoSoundFlowModel* AudioProcessorManagerImpl::LivePath::flow() { return m_flow.get(); }

} // namespace ov::zema
