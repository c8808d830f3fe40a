#pragma once
// The session's download folder: files offered to the browser, served at /downloads/NAME.
#include <filesystem>
#include <string>

namespace platform::web {

class SessionDownloads {
  public:
    // `root` is the folder of all sessions' download folders (read at each use).
    explicit SessionDownloads(const std::filesystem::path& root);

    // The session's own folder (created on first use).
    std::filesystem::path Folder();
    // The file NAME of the folder; empty when refused (not a plain file name, or no such file).
    std::filesystem::path File(const std::string& name) const;
    // Puts the file into the folder (copied when it lies elsewhere) and returns the effect that
    // makes the browser download it.
    std::string Offer(const std::filesystem::path& path, bool open_on_finish,
                      const std::string& web_file_name);
    // Removes the folder with its files.
    void RemoveAll();

  private:
    const std::filesystem::path& root_;
    const std::string key_;
    std::filesystem::path folder_;
};

}  // namespace platform::web
