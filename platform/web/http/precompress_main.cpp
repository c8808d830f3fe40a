// portal-precompress DIR...: for each compressible file below the folders given, writes NAME.br
// and NAME.gz beside it (when they save bytes and no sibling holds the same data already); the
// server reads them at start instead of compressing those files itself. Style sheets first get
// the files they name by url(...) versioned ("?v=VERSION", as the server names its files), so
// those are cached as long as the page's own.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/web/http/encoding.h"
#include "platform/web/http/http_server.h"
#include "platform/web/http/static_files.h"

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

// The style sheet with each url(...) that names a file beside it (a relative path, not data:)
// followed by that file's version ("?v=VERSION", an earlier query replaced), so the browser
// may keep the file for a year and fetches it again when its content changes.
std::string VersionReferences(const std::string& css, const fs::path& dir) {
    std::string out;
    size_t pos = 0;
    for (size_t at = css.find("url(", pos); at != std::string::npos; at = css.find("url(", pos)) {
        const size_t start = at + 4;
        const size_t end = css.find(')', start);
        if (end == std::string::npos) break;
        std::string ref = css.substr(start, end - start);
        std::string quote;
        if (ref.size() >= 2 && (ref[0] == '"' || ref[0] == '\'') && ref.back() == ref[0]) {
            quote = ref.substr(0, 1);
            ref = ref.substr(1, ref.size() - 2);
        }
        const std::string path = ref.substr(0, ref.find_first_of("?#"));
        std::error_code ec;
        const bool local = !path.empty() && path[0] != '/' && path.find(':') == std::string::npos;
        out.append(css, pos, start - pos);
        if (local && fs::is_regular_file(dir / path, ec))
            out += quote + path + "?v=" + ContentVersion(ReadWhole(dir / path)) + quote;
        else
            out.append(css, start, end - start);
        pos = end;
    }
    out.append(css, pos, std::string::npos);
    return out;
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
            std::string data = ReadWhole(path);
            if (path.extension() == ".css") {
                std::string versioned = VersionReferences(data, path.parent_path());
                if (versioned != data) platform::files::WriteFileAtomically(path, versioned);
                data = std::move(versioned);
            }
            WriteSibling(fs::path(path) += ".br", data, BrotliCompress, BrotliDecompress);
            WriteSibling(fs::path(path) += ".gz", data, GzipCompress, GzipDecompress);
        }
    } catch (const std::exception& e) {
        std::cerr << "portal-precompress: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
