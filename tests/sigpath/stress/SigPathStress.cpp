#include "../SigPathTestSupport.h"

#include <gtest/gtest.h>

TEST(SigPathStress, Placeholder) { SUCCEED(); }
