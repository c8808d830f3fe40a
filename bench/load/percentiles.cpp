/*
 * Sorts the samples in place and reads count, p50, p90, p99 and max from them by nearest rank; an
 * empty vector yields only a zero count.
 */
#include "percentiles.h"

#include <algorithm>
#include <cmath>

namespace bench::load {

Percentiles Summarize(std::vector<double>& samples) {
    Percentiles out;
    out.count = samples.size();
    if (samples.empty()) return out;
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double p) {
        auto n = static_cast<double>(samples.size());
        // The rank is ceil(p·n), at least 1, made zero-based: n=100 and p=0.99 give ceil(99)-1=98,
        // the 99th smallest sample.
        auto i = static_cast<size_t>(std::max(1.0, std::ceil(p * n))) - 1;
        return samples[std::min(i, samples.size() - 1)];
    };
    out.p50 = rank(0.50);
    out.p90 = rank(0.90);
    out.p99 = rank(0.99);
    out.max = samples.back();
    return out;
}

}  // namespace bench::load
