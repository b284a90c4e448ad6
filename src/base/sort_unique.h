#pragma once

#include <algorithm>
#include <vector>

namespace tv::base {

// Sorts `values` and drops repeats: a set as a sorted vector.
template <class T>
void sort_unique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace tv::base
