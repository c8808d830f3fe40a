// portal-precompress DIR...: writes NAME.br and NAME.gz beside each file below the folders
// given that are compressible and whose compressed form saves bytes, unless a sibling holding the
// same data is there. The server reads them at start instead of compressing those files itself.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/web/compression.h"
#include "platform/web/http_server.h"
#include "platform/web/static_files.h"

namespace fs = std::filesystem;
using namespace platform::web;

namespace {

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return std::move(data).str();
}

// Writes the compressed sibling unless an equal one is there; removes it when not worth it.
template <class Compress, class Decompress>
void WriteSibling(const fs::path& sibling, const std::string& data, Compress compress,
                  Decompress decompress) {
    std::error_code ec;
    if (fs::exists(sibling, ec)) {
        auto restored = decompress(ReadWhole(sibling));
        if (restored && *restored == data) return;
    }
    std::string packed = compress(data);
    if (packed.size() > data.size() * 9 / 10) {
        fs::remove(sibling, ec);
        return;
    }
    fs::path temp = fs::path(sibling) += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, sibling);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        for (int i = 1; i < argc; ++i) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
                const fs::path& path = entry.path();
                auto ext = path.extension();
                if (!entry.is_regular_file() || ext == ".br" || ext == ".gz" || ext == ".tmp" ||
                    !IsCompressible(ContentTypeFor(path.string())))
                    continue;
                const std::string data = ReadWhole(path);
                WriteSibling(fs::path(path) += ".br", data, BrotliCompress, BrotliDecompress);
                WriteSibling(fs::path(path) += ".gz", data, GzipCompress, GzipDecompress);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "portal-precompress: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
