// World file text to a built world: the loader must refuse or accept every input with one
// clean line, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "sim/world.hpp"
#include "sim/world_file.hpp"
#include "tests/fuzz/fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const sim::WorldDesc desc = sim::parse_world(text, "fuzz.yaml", ".");
        if (small_enough_to_build(desc)) {
            const sim::World world(desc);
        }
    } catch (const sim::WorldFileError& e) {
        // One line, always.
        if (std::string(e.what()).find('\n') != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
