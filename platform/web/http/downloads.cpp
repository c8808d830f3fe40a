/*
 * Gives each session its own folder under root_, named by key_ and created on demand. Offer copies
 * a file into it unless it already lies there, and returns JSON naming the download path and
 * display name. File maps a requested name back to a regular file in that folder, and RemoveAll
 * deletes the folder.
 */
#include "platform/web/http/downloads.h"

#include <nlohmann/json.hpp>

#include "platform/web/application.h"

namespace platform::web {

namespace {
// Download names are plain file names: no folders, no dot names, no control characters.
bool PlainFileName(const std::string& name) {
    // Empty names, "." and "..", and names over 255 bytes are refused, so a name cannot climb out
    // of the folder.
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f) return false;
    return true;
}
}  // namespace

SessionDownloads::SessionDownloads(const std::filesystem::path& root)
    : root_(root), key_(RandomHex(16)) {}

std::filesystem::path SessionDownloads::Folder() {
    auto folder = root_ / key_;
    std::filesystem::create_directories(folder);
    folder_ = folder;
    return folder;
}

std::filesystem::path SessionDownloads::File(const std::string& name) const {
    if (!PlainFileName(name)) return {};
    auto path = root_ / key_ / name;
    std::error_code ec;
    // Missing files, folders and other non-regular entries all give an empty path.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return path;
}

std::string SessionDownloads::Offer(const std::filesystem::path& path, bool open_on_finish,
                                    const std::string& web_file_name) {
    std::string name = path.filename().string();
    auto folder = Folder();
    std::error_code ec;
    // Comparing canonical parent folders avoids copying a file onto itself when it was already
    // written into the session folder.
    if (std::filesystem::weakly_canonical(path.parent_path(), ec) !=
        std::filesystem::weakly_canonical(folder, ec))
        std::filesystem::copy_file(path, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    return nlohmann::json{{"download", "/downloads/" + name},
                          {"name", web_file_name.empty() ? name : web_file_name},
                          {"open", open_on_finish}}
        .dump();
}

void SessionDownloads::RemoveAll() {
    std::error_code ec;
    std::filesystem::remove_all(root_ / key_, ec);
}

}  // namespace platform::web
