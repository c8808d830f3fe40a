#pragma once
// A small INI file reader/writer that keeps the file as it is (order, comments, blank
// lines) and changes only the lines of the keys that are set. Section and key names are
// matched without regard to case; values are trimmed of blanks at both ends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::console {

class IniFile {
  public:
    // A missing file gives an empty one; a file that exists but cannot be read throws.
    static IniFile Load(const std::string& path);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& default_value) const;
    // A value that is not a whole decimal number gives the default.
    int32_t GetInteger(const std::string& section, const std::string& key,
                       int32_t default_value) const;

    // Replaces the key's value in place, or adds the key at the end of its section
    // (the section is added at the end of the file when missing).
    void Set(const std::string& section, const std::string& key, const std::string& value);

    // Writes through a temporary file of its own and a rename (platform/files), so readers
    // never see half a file and sessions saving at once do not fail each other.
    // Lines end as they did in the loaded file (CR LF or LF; LF for a new file).
    void Save(const std::string& path) const;

    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    bool crlf_ = false;
};

// Whole decimal number with an optional sign and nothing else; nullopt otherwise.
std::optional<int64_t> ParseDecimal(const std::string& text);

}  // namespace platform::console
