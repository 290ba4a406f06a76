#include "sigpath/manager/fxdata/FxData.h"

#include "engine/ZemaBlock.h"
#include "model/BlockModel.h"

#include <cstdint>

namespace ov::sigpath {

void SetIRInfoToBlock(BlockModel* block, const StandaloneIRInfo& info) {
    if (!block) return;
    block->set("name", __OVValue__(std::string("Untitled")));
    block->set("wavFileName", __OVValue__(info.wavFileName));
    block->set("wavSampleRate", __OVValue__(info.wavSampleRate));
    // The block keeps the bit depth as the unsigned value its defaults declare.
    block->set("wavBitDepth", __OVValue__(uint32_t(info.wavBitDepth < 0 ? 0 : info.wavBitDepth)));
    if (block->core) block->core->setParam(8, info.wavSampleRate);
}

} // namespace ov::sigpath
