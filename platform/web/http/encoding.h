#pragma once
// The content encodings of the static files, whole buffer at a time: gzip (zlib) and brotli,
// at their highest levels, since each file is compressed once and sent many times.
#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

// A gzip member (RFC 1952) of the data; throws std::runtime_error when zlib fails.
std::string GzipCompress(std::string_view data);
// A brotli stream of the data (quality 11); throws std::runtime_error on failure.
std::string BrotliCompress(std::string_view data);

}  // namespace platform::web

namespace platform::web {

// The data of a gzip member / brotli stream; nullopt when it is not one (or is cut short).
std::optional<std::string> GzipDecompress(std::string_view data);
std::optional<std::string> BrotliDecompress(std::string_view data);

}  // namespace platform::web
