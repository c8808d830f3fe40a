/*
 * Turns one browser message into a ClientEvent, or false with a short reason. A "hello" takes only
 * seq and the page's edits and keep; an "ev" takes a kind from kKinds and an optional id, argument
 * and string values, each length-checked against ProtocolLimits.
 */
#include "platform/web/page/protocol.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace platform::web {

namespace {
const std::set<std::string, std::less<>> kKinds = {"click", "change", "dblclick", "grid",  "tab",
                                                   "dlg",   "toast",  "popup",    "values"};

// False for a non-string or a string longer than max bytes; out is untouched then.
bool ShortString(const nlohmann::json& j, size_t max, std::string& out) {
    if (!j.is_string()) return false;
    const auto& s = j.get_ref<const std::string&>();
    if (s.size() > max) return false;
    out = s;
    return true;
}
}  // namespace

bool ParseClientMessage(std::string_view text, ClientEvent& out, std::string& error,
                        const ProtocolLimits& limits) {
    // Parsing with exceptions off: bad JSON comes back discarded instead of throwing.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return false;
    }
    auto t = j.find("t");
    if (t == j.end() || !t->is_string()) {
        error = "no message type";
        return false;
    }
    // Reset so nothing of an earlier event remains; a message rejected later may leave out partly
    // filled.
    out = ClientEvent{};
    if (auto seq = j.find("seq"); seq != j.end()) {
        // A negative or fractional seq is rejected; a missing one stays 0.
        if (!seq->is_number_unsigned()) {
            error = "bad seq";
            return false;
        }
        out.seq = seq->get<uint64_t>();
    }
    if (*t == "hello") {
        out.kind = "hello";
        // A non-boolean edits means no edits rather than an error; a keep that is not unsigned is
        // ignored, and a large one is capped, e.g. 100 gives 16 with the default limits.
        if (auto edits = j.find("edits"); edits != j.end())
            out.edits = edits->is_boolean() && edits->get<bool>();
        if (auto keep = j.find("keep"); keep != j.end() && keep->is_number_unsigned())
            out.keeps = std::min<uint64_t>(keep->get<uint64_t>(), limits.max_keep);
        return true;
    }
    if (*t != "ev") {
        error = "unknown message type";
        return false;
    }
    auto k = j.find("k");
    // The kind is capped at 16 bytes before the lookup.
    if (k == j.end() || !ShortString(*k, 16, out.kind) || !kKinds.count(out.kind)) {
        error = "unknown event kind";
        return false;
    }
    if (auto id = j.find("id"); id != j.end() && !ShortString(*id, limits.max_id, out.id)) {
        error = "bad id";
        return false;
    }
    if (auto a = j.find("a"); a != j.end() && !ShortString(*a, limits.max_id, out.arg)) {
        error = "bad argument";
        return false;
    }
    if (auto v = j.find("v"); v != j.end()) {
        // More than max_values members rejects the whole message; each member's name must fit
        // max_id and its value must be a string.
        if (!v->is_object() || v->size() > limits.max_values) {
            error = "bad values";
            return false;
        }
        for (auto it = v->begin(); it != v->end(); ++it) {
            if (it.key().size() > limits.max_id || !it.value().is_string()) {
                error = "bad value";
                return false;
            }
            out.values.emplace_back(it.key(), it.value().get<std::string>());
        }
    }
    return true;
}

}  // namespace platform::web
