/*
 * Makes the PNG of a QR code: libqrencode encodes the text's bytes at error correction level M,
 * QrCodePng draws each module as a square of pixels inside a white margin, and WritePng streams
 * that grey image through libpng into a string. Every failure comes out as std::runtime_error.
 */
#include "platform/web/page/qrcode.h"

#include <png.h>
#include <qrencode.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace platform::web {

namespace {
// libpng's write callback: appends each chunk to the std::string passed as the io pointer.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
// Nothing to flush: everything is already in the string.
void FlushPng(png_structp) {}
}  // namespace

// Writes a square grey image (size x size bytes) as PNG.
static std::string WritePng(const std::vector<png_byte>& image, png_uint_32 size) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("png_create_info_struct failed");
    }
    // libpng reports errors by jumping back here; both structs are freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < size; ++y) png_write_row(png, &image[y * size]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string QrCodePng(const std::string& text, int module_pixels, int margin_modules) {
    if (text.empty()) throw std::runtime_error("QR code of an empty text");
    // Version 0 lets the library pick the smallest symbol that fits; unique_ptr frees the code
    // with QRcode_free on every path.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code) throw std::runtime_error("QR code cannot hold this text");
    // At least one pixel per module and no negative margin. E.g. a 21-module code with margin 4
    // and 6 pixels gives (21 + 2*4) * 6 = 174 pixels square.
    const int px = std::max(1, module_pixels);
    const int margin = std::max(0, margin_modules);
    const int size = (code->width + 2 * margin) * px;
    std::vector<png_byte> image(static_cast<size_t>(size) * static_cast<size_t>(size), 255);
    for (int y = 0; y < size; ++y) {
        // Integer division maps a pixel to its module; below 0 or at width and beyond is margin.
        int my = y / px - margin;
        for (int x = 0; x < size; ++x) {
            int mx = x / px - margin;
            // Bit 0 of a module byte marks it dark; dark modules become 0, everything else, the
            // margin included, stays 255.
            if (my >= 0 && my < code->width && mx >= 0 && mx < code->width &&
                (code->data[my * code->width + mx] & 1))
                image[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] =
                    0;
        }
    }
    return WritePng(image, static_cast<png_uint_32>(size));
}

}  // namespace platform::web
