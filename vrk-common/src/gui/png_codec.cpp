// PNG to RGBA and back, through libpng.
#include "vrk-common/gui/png_codec.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace vrk::gui {

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    // Uses libpng's simplified API, whose image struct must be zeroed and have its version set.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return std::unexpected(std::string("PNG sa nedá prečítať: ") + image.message);
    // Sizes are checked before any allocation. The product is computed in 64 bits so that large
    // dimensions cannot overflow it.
    if (image.width == 0 || image.height == 0 ||
        static_cast<std::uint64_t>(image.width) * image.height > PNG_MAX_PIXELS) {
        png_image_free(&image);
        return std::unexpected(std::string("PNG má nepovolený rozmer"));
    }
    // Any source format is converted to 8-bit RGBA, so PNG_IMAGE_SIZE gives 4 * width * height
    // bytes.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    try {
        out.pixels.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return std::unexpected(std::string("PNG sa nezmestí do pamäte"));
    }
    // A row stride of 0 means tightly packed rows.
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0)
        return std::unexpected(std::string("PNG sa nedá prečítať: ") + image.message);
    return out;
}

namespace {

struct WriteSink {
    std::vector<std::uint8_t>* bytes;
    bool out_of_memory = false;
};

// bad_alloc is caught here so that no C++ exception unwinds through libpng's C frames. The failure
// is then reported through png_error, which reaches on_error.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        sink->out_of_memory = true;
    }
    if (sink->out_of_memory) png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

// Jumps back to the setjmp in write_rows; a libpng error handler must not return.
void on_error(png_structp png, png_const_charp) { std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1); }

// Warnings are ignored.
void on_warning(png_structp, png_const_charp) {}

// Only plain data lives in this frame, so leaving it by longjmp skips no destructor.
bool write_rows(png_structp png, png_infop info, WriteSink* sink, png_bytep* rows, const RgbaImage& image,
                PngColour colour, int level, std::jmp_buf* jump) {
    // setjmp is in this frame, so any libpng error during the write comes back here and returns
    // false.
    if (setjmp(*jump) != 0) return false;
    png_set_write_fn(png, sink, write_bytes, flush_nothing);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 colour == PngColour::Rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The filler is set after the header, which says RGB, so the fourth byte of each RGBA pixel is
    // dropped on write.
    if (colour == PngColour::Rgb) png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows hold RGBA; drop A
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image, PngColour colour,
                                                                 int level) {
    // Rejects empty images and pixel buffers whose size does not match width * height * 4.
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return std::unexpected(std::string("obrázok nemá platný rozmer"));
    std::vector<png_bytep> rows(image.height);
    // The const_cast is needed only because libpng's row pointer type is non-const.
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.at(0, y));
    std::vector<std::uint8_t> bytes;
    WriteSink sink{&bytes};
    std::jmp_buf jump;
    // The jump buffer is passed as libpng's error pointer, where on_error finds it.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, on_error, on_warning);
    if (png == nullptr) return std::unexpected(std::string("libpng sa nedá spustiť"));
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && write_rows(png, info, &sink, rows.data(), image, colour, level, &jump);
    // The struct is destroyed on both the success and failure paths, and info may be null here.
    png_destroy_write_struct(&png, &info);
    if (!ok) return std::unexpected(std::string("PNG sa nedá zapísať"));
    return bytes;
}

}  // namespace vrk::gui
