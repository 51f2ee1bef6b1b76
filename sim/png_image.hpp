// PNG files in and out, as plain 8-bit RGBA pixel arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// width x height pixels, row after row from the top, 4 bytes each: red, green, blue, alpha.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Reads any PNG as 8-bit RGBA, at most 16384 pixels a side and 16,777,216 in all. Returns false
// and sets `error` when the file cannot be read, or is not a regular file (a FIFO is refused
// without waiting for a writer).
bool read_png(const std::string& path, RgbaImage& image, std::string& error);

// The same from a PNG file's bytes in memory.
bool read_png_bytes(const void* data, std::size_t size, RgbaImage& image, std::string& error);

// Writes an 8-bit RGBA PNG. Returns false and sets `error` on failure.
bool write_png(const std::string& path, const RgbaImage& image, std::string& error);

// Encodes width x height pixels of `channels` bytes each (3: red, green, blue; 4: with alpha),
// row after row, as PNG bytes. Returns false and sets `error` on failure.
bool encode_png(const std::uint8_t* pixels, int width, int height, int channels,
                std::vector<std::uint8_t>& png_bytes, std::string& error);

}  // namespace sim
