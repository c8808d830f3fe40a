#pragma once
// The statement of a query as a list of text lines (like a string list).
#include <functional>
#include <string>
#include <vector>

namespace platform::db {

class SqlText {
  public:
    void Clear();
    void Add(std::string line);
    // Replaces all lines; the text is split at CR LF, LF or CR.
    void SetText(const std::string& text);
    // Every line followed by CR LF, as a string list's text.
    std::string Text() const;
    size_t Count() const { return lines_.size(); }
    const std::string& operator[](size_t i) const { return lines_.at(i); }
    const std::vector<std::string>& Lines() const { return lines_; }

    std::function<void()> OnChange;

  private:
    void Changed() {
        if (OnChange) OnChange();
    }
    std::vector<std::string> lines_;
};

}  // namespace platform::db
