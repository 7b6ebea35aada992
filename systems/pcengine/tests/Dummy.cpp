/*
 * An empty test that passes once the program builds and starts.
 */
#include <gtest/gtest.h>
TEST(PCE, Builds) {}
