/*
 * Locates the folder of shipped files and holds the process's choice of it in a single
 * mutex-guarded global. SetInstallDir stores an absolute form of the folder it is given.
 * ObterPastaInstalacao reads that folder; when none was stored, it falls back to the executable's
 * neighbourhood (searched once per process) and then to the working directory. HoldsShippedFiles
 * is the test used by every search.
 */
#include "data/install_dir.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex gMutex;
std::optional<fs::path> gInstallDir;

fs::path Absolute(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // If either step fails, the folder is returned exactly as passed.
    return ec ? folder : absolute;
}

}  // namespace

bool HoldsShippedFiles(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "wwwroot" / "js" / "webform.js", ec) &&
           fs::is_regular_file(folder / "img" / "confirmado.png", ec);
}

namespace {

// The first of the executable's folder and the two above it that holds the shipped files.
std::optional<fs::path> FindBesideExecutable() {
    std::error_code ec;
    // The executable's path comes from the Linux /proc link. When that link cannot be read, ec
    // stops the loop before the first check.
    fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (int up = 0; !ec && up < 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
        if (HoldsShippedFiles(folder)) return folder;
        if (folder == folder.root_path()) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> FindInstallDir(const std::string& configured) {
    if (!configured.empty()) {
        // A configured folder that lacks the files gives nothing, with no fallback to the other
        // places.
        if (HoldsShippedFiles(configured)) return Absolute(configured);
        return std::nullopt;
    }
    if (auto beside = FindBesideExecutable()) return beside;
    std::error_code ec;
    const fs::path working = fs::current_path(ec);
    if (!ec && HoldsShippedFiles(working)) return working;
    return std::nullopt;
}

std::string ObterPastaInstalacao(const std::string& subpasta) {
    fs::path folder;
    {
        std::lock_guard lock(gMutex);
        if (gInstallDir) folder = *gInstallDir;
    }
    if (folder.empty()) {
        // Not set at start-up (tests, tools): beside the executable, else the working
        // directory of the moment.
        static const std::optional<fs::path> beside = FindBesideExecutable();
        std::error_code ec;
        folder = beside ? *beside : fs::current_path(ec);
    }
    std::string pasta = folder.string();
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    if (subpasta.empty()) return pasta;
    std::string sub = subpasta;
    std::replace(sub.begin(), sub.end(), '\\', '/');
    pasta += sub;
    // Unlike ObterPastaApp, this creates no folder.
    if (pasta.back() != '/') pasta += '/';
    return pasta;
}

void SetInstallDir(const fs::path& folder) {
    std::lock_guard lock(gMutex);
    gInstallDir = Absolute(folder);
}
