#pragma once
// Small INI reader/writer that keeps the file's own lines and order when a key is
// written back. Section and key names match without regard to letter case; values
// are trimmed of blanks at both ends, as the Windows profile functions read them.
#include <optional>
#include <string>
#include <vector>

class IniFile {
  public:
    // Reads the file; a missing file gives an empty document. Throws std::runtime_error
    // when the file exists but cannot be read.
    static IniFile Load(const std::string& path);

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Replaces the key's value, or adds the key (and the section) at the end of its section.
    void Set(const std::string& section, const std::string& key, const std::string& value);

    // Writes the document through a temporary file and a rename, so a reader never sees a
    // half-written file. Throws std::runtime_error on failure.
    void Save(const std::string& path) const;

    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
    std::string eol_ = "\n";
};
