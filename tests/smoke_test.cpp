/*
 * Passes whenever the test program builds, links and reaches its tests.
 */
#include <gtest/gtest.h>
TEST(smoke, runs) {
  SUCCEED();
}
