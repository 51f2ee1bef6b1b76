// The PNG reader on any bytes: an image within the size limits, or an error, never a crash or
// an allocation beyond the 64 MiB the limits allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/png_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::RgbaImage image;
    std::string error;
    if (sim::read_png_bytes(data, size, image, error) &&
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        __builtin_trap();
    }
    return 0;
}
