/*
 * Tracks a client's page from update messages: Apply takes the HTML whole or rebuilds it from
 * edits against the last render or a kept one named by "b", checks its UTF-16 length against "n",
 * and Keep files it under the name in "k".
 */
#include "platform/web/page/page_copy.h"

#include <algorithm>
#include <stdexcept>

#include "platform/web/page/page_diff.h"

namespace platform::web {

std::string PageCopy::Hello(uint64_t seq) const {
    return nlohmann::json{{"t", "hello"}, {"seq", seq}, {"edits", true}, {"keep", keeps_}}.dump();
}

bool PageCopy::Apply(const nlohmann::json& update) {
    if (auto html = update.find("html"); html != update.end()) {
        html_ = html->get<std::string>();
        // A whole page drops the form name and every kept render; only a "k" in the same update
        // names it again.
        name_.clear();
        kept_.clear();
    } else if (auto edits = update.find("edit"); edits != update.end()) {
        const std::string* base = &html_;
        if (auto b = update.find("b"); b != update.end()) {
            auto kept = std::find_if(kept_.begin(), kept_.end(),
                                     [&](const auto& k) { return k.first == *b; });
            if (kept == kept_.end()) throw std::invalid_argument("edits of a render not kept");
            base = &kept->second;
        }
        std::string html = ApplyParsedPageEdits(*base, *edits);
        if (Utf16Length(html) != update.value("n", size_t{0}))
            throw std::invalid_argument("edits left a page of another length");
        html_ = std::move(html);
    } else {
        return false;
    }
    if (auto k = update.find("k"); k != update.end()) name_ = k->get<std::string>();
    Keep();
    return true;
}

void PageCopy::Keep() {
    // Renders are kept by name, most recent last: with keeps_ 3 and A, B, C kept, keeping D drops
    // A, and keeping B again moves it to the end.
    if (name_.empty() || keeps_ == 0) return;
    std::erase_if(kept_, [&](const auto& k) { return k.first == name_; });
    kept_.emplace_back(name_, html_);
    if (kept_.size() > keeps_) kept_.erase(kept_.begin());
}

}  // namespace platform::web
