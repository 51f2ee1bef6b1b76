// The logged time grows by TIME_STEP / 1000.0 per cycle. Robot.m's time column used to come
// from a separately written 0.016; it stays byte for byte the same only if both spell the same
// double, which is checked here bit for bit (and at compile time); equal steps then give equal
// running sums, and Determinism.GoldenDefaultWorldRun pins the whole Robot.m of a real run.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>

#include "controller/devices.hpp"
#include "controller/line_follower.hpp"

namespace {

static_assert(TIME_STEP / 1000.0 == 0.016);

TEST(StepConstant, LoggedStepIsTheDouble0016) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kLoggedStepSeconds),
              std::bit_cast<std::uint64_t>(0.016));
    // The double nearest 0.016, as printed with 17 significant digits.
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", kLoggedStepSeconds);
    EXPECT_STREQ(text, "0.016");
}

}  // namespace
