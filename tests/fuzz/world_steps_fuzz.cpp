// A world and a few steps in it: the first bytes set the wheel commands and which devices are
// on, the rest is the world file. Every reading must be a number or NaN, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/simulation.hpp"
#include "sim/world_file.hpp"
#include "tests/fuzz/fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const double left = (static_cast<int>(data[0]) - 128) / 10.0;  // [rad/s], past the limit too
    const double right = (static_cast<int>(data[1]) - 128) / 10.0;
    const int period = 1 + data[2] % 64;  // [ms]
    const int steps = 1 + data[3] % 8;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    try {
        const sim::WorldDesc desc = sim::parse_world(text, "fuzz.yaml", ".");
        if (!small_enough_to_build(desc)) {
            return 0;
        }
        const sim::World world(desc);
        sim::Simulation sim(world);
        for (int d = 0; d < sim::kDeviceCount; ++d) {
            sim.enable(d, period);
        }
        sim.set_wheel_speed(0, left);
        sim.set_wheel_speed(1, right);
        std::uint32_t sink = 0;
        for (int k = 0; k < steps && sim.step(16); ++k) {
            sink += sim.camera_frame()[0];
            double sum = sim.tof_mm() + sim.gps_values()[0];
            for (int i = 0; i < 8; ++i) {
                sum += sim.proximity(i) + sim.light(i);
            }
            if (std::isinf(sum)) {
                __builtin_trap();
            }
        }
        const std::uint32_t px = 0xFFFFFFFFu;
        sim.paste(&px, 1, 1, static_cast<int>(data[0]) - 2, static_cast<int>(data[1]) - 2);
        (void)sim.metrics();
        (void)sink;
    } catch (const sim::WorldFileError&) {
    }
    return 0;
}
