#pragma once
// A client's copy of its page, kept from the session's updates as the page script keeps it: the
// last render, and the last render of each of the few forms shown most recently, by the form's
// name (page_sender.h). For clients written in C++: benchmarks and load drivers.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace platform::web {

class PageCopy {
  public:
    explicit PageCopy(size_t keeps = 3) : keeps_(keeps) {}

    // What a page with this copy says in its hello.
    std::string Hello(uint64_t seq) const;
    // Applies an update ({"t":"r",...}): true when it carried the page, whole or as edits.
    // Throws std::invalid_argument for edits that do not fit the copy.
    bool Apply(const nlohmann::json& update);
    const std::string& Html() const { return html_; }

  private:
    void Keep();

    size_t keeps_;
    std::string html_;
    std::string name_;  // of the form the last render shows
    std::vector<std::pair<std::string, std::string>> kept_;  // by form name, least recent first
};

}  // namespace platform::web
