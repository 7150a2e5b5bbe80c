/*
 * Runs the executable with `--health` and compares its whole standard output.
 */
#include "run_binary.hpp"
#include <gtest/gtest.h>
TEST(Smoke, Health) { auto r = vandrel::app::test::run_vandrel({"--health"}); EXPECT_EQ(r.out, "ok " VANDREL_VERSION "\n"); }
