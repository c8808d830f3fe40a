#pragma once
#include <cstddef>
#include <vector>

namespace bench::load {

struct Percentiles {
    std::size_t count = 0;
    double p50 = 0, p90 = 0, p99 = 0, max = 0;
};

// Nearest-rank percentiles of the samples (sorted in place).
Percentiles Summarize(std::vector<double>& samples);

}  // namespace bench::load
