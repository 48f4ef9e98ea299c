#pragma once

#include <algorithm>
#include <vector>

// The median of some measurements: the middle one, or the mean of the two middle ones of an even count.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
