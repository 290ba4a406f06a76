#include <gtest/gtest.h>
TEST(EditorBrowser, Placeholder) {}
