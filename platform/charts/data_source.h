#pragma once
// The rows a chart series reads: one text or number per row for a named field.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::charts {

class DataSource {
  public:
    virtual ~DataSource() = default;
    // One entry per row, in row order. Throw std::runtime_error for an unknown field.
    virtual std::vector<std::string> Texts(std::string_view field) const = 0;
    virtual std::vector<double> Numbers(std::string_view field) const = 0;
};

// Rows kept in memory, column by column.
class TableSource : public DataSource {
  public:
    TableSource& TextColumn(std::string name, std::vector<std::string> values);
    TableSource& NumberColumn(std::string name, std::vector<double> values);

    std::vector<std::string> Texts(std::string_view field) const override;
    std::vector<double> Numbers(std::string_view field) const override;

  private:
    std::map<std::string, std::vector<std::string>, std::less<>> texts_;
    std::map<std::string, std::vector<double>, std::less<>> numbers_;
};

}  // namespace platform::charts
