// portal-precompress DIR...: writes NAME.br and NAME.gz beside each file below the folders
// given that are compressible and whose compressed form saves bytes, unless a sibling holding the
// same data is there. The server reads them at start instead of compressing those files itself.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/files/atomic_file.h"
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
    platform::files::WriteFileAtomically(sibling, packed);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Listed first: the siblings written below must not turn up in the listing.
        std::vector<fs::path> files;
        for (int i = 1; i < argc; ++i) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
                auto ext = entry.path().extension();
                if (entry.is_regular_file() && ext != ".br" && ext != ".gz" &&
                    IsCompressible(ContentTypeFor(entry.path().string())))
                    files.push_back(entry.path());
            }
        }
        for (const auto& path : files) {
            const std::string data = ReadWhole(path);
            WriteSibling(fs::path(path) += ".br", data, BrotliCompress, BrotliDecompress);
            WriteSibling(fs::path(path) += ".gz", data, GzipCompress, GzipDecompress);
        }
    } catch (const std::exception& e) {
        std::cerr << "portal-precompress: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
