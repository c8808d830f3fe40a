/*
 * Compresses and decompresses whole buffers in memory with zlib (gzip framing) and brotli. The two
 * compressors size one output buffer up front from the library's worst-case bound, make a single
 * finishing call, and trim the string to what was written; they throw on failure. The two
 * decompressors grow the output in 64 KiB chunks. They return nullopt unless the stream reached
 * its end and every input byte was consumed, so bytes trailing a complete stream also count as
 * failure.
 */
#include "platform/web/http/encoding.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>

namespace platform::web {

std::string GzipCompress(std::string_view data) {
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    // deflateBound gives the worst case for these settings, and 32 spare bytes are added. All
    // input and all output space are handed over at once, so one deflate call with Z_FINISH is
    // expected to reach Z_STREAM_END.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t written = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate failed");
    out.resize(written);
    return out;
}

std::string BrotliCompress(std::string_view data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    // A zero bound is treated as unknown, and the buffer falls back to the input size plus 1024
    // bytes.
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli: compression failed");
    // BrotliEncoderCompress has replaced size with the length it actually wrote.
    out.resize(size);
    return out;
}

std::optional<std::string> GzipDecompress(std::string_view data) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        // Z_BUF_ERROR with no input left means the stream still wants bytes that will never
        // arrive, so the loop stops instead of spinning.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input cut short
    }
    // Both conditions must hold. For example, a gzip member followed by extra bytes ends with
    // Z_STREAM_END but leaves avail_in above zero, so it is refused.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

std::optional<std::string> BrotliDecompress(std::string_view data) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    size_t available_in = data.size();
    const uint8_t* next_in = reinterpret_cast<const uint8_t*>(data.data());
    std::string out;
    BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t chunk[64 * 1024];
        size_t available_out = sizeof chunk;
        uint8_t* next_out = chunk;
        rc = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
        out.append(reinterpret_cast<char*>(chunk), sizeof chunk - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

}  // namespace platform::web
