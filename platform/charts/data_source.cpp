/*
 * Keeps in-memory columns in two maps keyed by field name and serves the data source reads from
 * them. The setters return the table so columns can be chained, and any unknown field ends in a
 * runtime_error.
 */
#include "platform/charts/data_source.h"

#include <stdexcept>

namespace platform::charts {
namespace {

[[noreturn]] void UnknownField(std::string_view field) {
    throw std::runtime_error("Campo '" + std::string(field) + "' não encontrado");
}

}  // namespace

TableSource& TableSource::TextColumn(std::string name, std::vector<std::string> values) {
    // A second text column of the same name replaces the first; a number column of that name is
    // kept apart.
    texts_[std::move(name)] = std::move(values);
    return *this;
}

TableSource& TableSource::NumberColumn(std::string name, std::vector<double> values) {
    numbers_[std::move(name)] = std::move(values);
    return *this;
}

std::vector<std::string> TableSource::Texts(std::string_view field) const {
    // A text column wins over a number column of the same name.
    if (auto it = texts_.find(field); it != texts_.end()) return it->second;
    if (auto it = numbers_.find(field); it != numbers_.end()) {
        std::vector<std::string> out;
        // std::to_string writes six decimals, so 2.5 becomes "2.500000".
        for (double v : it->second) out.push_back(std::to_string(v));
        return out;
    }
    UnknownField(field);
}

std::vector<double> TableSource::Numbers(std::string_view field) const {
    if (auto it = numbers_.find(field); it != numbers_.end()) return it->second;
    UnknownField(field);
}

}  // namespace platform::charts
