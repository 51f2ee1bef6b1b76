#include "steering/steering_law.hpp"

namespace {

// The law's constants, all of them. Their values are pinned by tests that compare exact output:
//   tests/steering/steering_law_test.cpp    SteeringLaw.SpeedsAndPercentError (a table of
//       centres and their speeds) and Steering.ExactValuesWhereTheFormulaIsExact;
//   tests/controller/line_follower_test.cpp
//   LineFollowerTest.ScriptedStepsPrintLogPasteAndCommandExactly
//       (console lines and Robot.m rows of scripted steps);
//   tests/sim/closed_loop_test.cpp          Determinism.GoldenDefaultWorldRun (a fingerprint of
//       2 s of the default world) and FollowsTheLine (the robot must still follow every world).
// Changing a gain makes those fail by design: work out the new expected values by hand for the
// first two, and take the fingerprint the failing test prints for the third once the
// closed-loop runs show the robot still follows the line.
constexpr int kPixelThreshold = 9;  // marked pixels at or below which the line counts as lost
constexpr double kGain = 7.0;       // turn per unit of offset (offset in frame widths)
constexpr double kBase = 1.5;       // forward share of both wheels before scaling
constexpr double kScale = 0.5;
constexpr double kSpeedUnit = 6.28;    // [rad/s]
constexpr double kSpeedLimit = 6.28;   // [rad/s]
constexpr double kSearchSpeed = 4.71;  // [rad/s]
constexpr double kPercent = 100.0;

double limit(double omega) {
    if (omega > kSpeedLimit) {
        return kSpeedLimit;
    }
    if (omega < -kSpeedLimit) {
        return -kSpeedLimit;
    }
    return omega;
}

}  // namespace

WheelSpeeds compute_wheel_speeds(int nr_pels_detected, int line_center, uint16_t image_width) {
    if (nr_pels_detected <= kPixelThreshold) {
        return {kSearchSpeed, kSearchSpeed, 0.0};
    }
    const int half = image_width / 2;
    const double e = (static_cast<double>(half) - static_cast<double>(line_center)) /
                     static_cast<double>(image_width);
    const double k = kGain * e;
    const double omegaL = ((kBase - k) * kScale) * kSpeedUnit;
    const double omegaR = ((k + kBase) * kScale) * kSpeedUnit;
    return {limit(omegaL), limit(omegaR), e * kPercent};
}
