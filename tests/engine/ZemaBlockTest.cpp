/*
 * Checks the wrapper that presents a registry effect as a block, and the path that plays such
 * blocks one after another. A block is created by id, set through indexed parameters and
 * activated, then the chain processes audio through it by position. Indexes out of range are
 * ignored or answered with an empty value, whereas an unknown id throws from the constructor.
 */
#include "EngineTestSupport.h"

#include "engine/ZemaBlock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ov::audioprocessor;

TEST(ZemaBlock, WrapsRegistryEffectAndChecksIndexes) {
    ASSERT_TRUE(enginetest::kTestFxRegistered);
    SystemParam p;
    p.sampleRate = 48000;
    ov::zema::BlockImpl b("Test.Scale", &p);
    EXPECT_EQ(b.getId(), "Test.Scale");
    EXPECT_EQ(b.systemParam.sampleRate, 48000);
    EXPECT_EQ(b.paramCount(), 2);
    b.setParam(0, 0.5f);
    EXPECT_FLOAT_EQ(b.paramValue(0), 0.5f);
    b.setParam(5, 0.1f); // ignored
    EXPECT_EQ(b.paramValue(5), 0.0f);
    EXPECT_TRUE(b.paramValueString(9).empty());
    EXPECT_FALSE(b.isActive());
    b.activate();
    EXPECT_TRUE(b.isActive());
    EXPECT_THROW(ov::zema::BlockImpl("No.Such.Block", &p), std::invalid_argument);
}

TEST(ZemaBlock, ChainPlaysItsBlocksInOrder) {
    ov::zema::SigPathImpl chain;
    // The system parameters may be null. Both blocks are locals of the test, so the chain must not
    // delete them, not even in removeBlock.
    ov::zema::BlockImpl a("Test.Scale", nullptr), b("Test.Scale", nullptr);
    a.setParam(0, 0.5f);  // x2
    b.setParam(0, 0.75f); // x3
    a.activate();
    b.activate();
    chain.addBlock(&a, 0);
    // The chain holds one block here, so 1 is the highest index accepted and means append.
    chain.addBlock(&b, 5); // refused: beyond the end
    EXPECT_EQ(chain.blockCount(), 1);
    chain.addBlock(&b, 1);
    EXPECT_EQ(chain.getBlock(1), &b);
    EXPECT_EQ(chain.getBlockName(0), "Test.Scale");
    enginetest::Block blk(64);
    blk.fill(0, 0.1f);
    blk.fill(1, -0.1f);
    auto p = blk.param();
    ASSERT_TRUE(chain.Process(&p));
    // Both gains apply in turn: 0.1 * 2 * 3 = 0.6. A block that was skipped would leave 0.3 or
    // 0.2.
    EXPECT_NEAR(blk.out[0][10], 0.6f, 1e-6f);
    EXPECT_NEAR(blk.out[1][10], -0.6f, 1e-6f);
    chain.removeBlock(0);
    chain.removeBlock(3); // ignored
    EXPECT_EQ(chain.blockCount(), 1);
    EXPECT_EQ(chain.getBlock(0), &b);
}
