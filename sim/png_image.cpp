// libpng's simplified API does the format conversions (palette, grey, 16-bit) for us.
#include "sim/png_image.hpp"

#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sim/regular_file.hpp"

namespace sim {

namespace {

// The rest of a read whose header `png` has been read: size check, then the pixels.
bool finish_read(png_image& png, RgbaImage& image, std::string& error) {
    png.format = PNG_FORMAT_RGBA;
    // The simplified reader allocates nothing that outlives the call but the caller's buffer;
    // a huge header must not make us allocate gigabytes.
    // At most 16384 pixels a side and 16,777,216 in all: 64 MiB of RGBA.
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384 ||
        std::uint64_t{png.width} * png.height > 16777216) {
        png_image_free(&png);
        error = "image size " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                " is outside 1 to 16384 pixels a side and 16777216 in all";
        return false;
    }
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels = std::move(pixels);
    return true;
}

}  // namespace

bool read_png(const std::string& path, RgbaImage& image, std::string& error) {
    FileKind kind{};
    const int fd = open_regular_file(path, kind, error);
    if (fd < 0) {
        if (kind == FileKind::directory) {
            error = "a directory, not a file";
        } else if (kind == FileKind::other) {
            error = "a device, pipe or socket, not a file";
        }
        return false;
    }
    std::FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png, f)) {
        error = png.message;
        return false;
    }
    return finish_read(png, image, error);
}

bool read_png_bytes(const void* data, std::size_t size, RgbaImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        error = png.message;
        return false;
    }
    return finish_read(png, image, error);
}

bool write_png(const std::string& path, const RgbaImage& image, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = png.message;
        return false;
    }
    return true;
}

namespace {

void append_to_vector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

}  // namespace

bool encode_png(const std::uint8_t* pixels, int width, int height, int channels,
                std::vector<std::uint8_t>& png_bytes, std::string& error) {
    png_bytes.clear();
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(
            pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * channels);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // libpng reports errors by longjmp; nothing with a destructor is made after this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "PNG encoding failed";
        return false;
    }
    png_set_write_fn(png, &png_bytes, append_to_vector, no_flush);
    // Speed over the last few per cent of size: these pictures are made at the end of every
    // run that asks for them. The "up" filter suits frames stacked in a sheet.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace sim
