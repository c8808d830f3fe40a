#pragma once
// QR codes as PNG pictures (libqrencode + libpng).
#include <string>

namespace platform::web {

// PNG bytes of the QR code of text (UTF-8, error correction level M); throws
// std::runtime_error when the text cannot be encoded.
std::string QrCodePng(const std::string& text, int module_pixels = 6, int margin_modules = 4);

// The QR generator of a page: set Text, take the picture. QRCodeJPG keeps its familiar name
// but gives a PNG picture (exact black and white, smaller than a JPEG); Image::SetPicture
// takes it with its MIME type from QRCodeMimeType().
class TD2BridgeAPIQRCode {
  public:
    std::string Text;
    int Size = 6;    // pixels per module
    int Margin = 4;  // quiet zone in modules
    std::string QRCodeJPG() const { return QrCodePng(Text, Size, Margin); }
    static const char* QRCodeMimeType() { return "image/png"; }
};

}  // namespace platform::web
