#pragma once

// Growing a vector fills the new elements on one thread, and when they lie
// on fresh pages most of that time is the page faults (a fault per 4 KiB
// page, costlier still under a hypervisor). Faulting the pages in on the
// pool first leaves the fill a plain pass over memory already mapped.

#include <cstddef>
#include <vector>

namespace tv::base {

// Makes the whole pages of [data, data + bytes) present, in pieces on the
// pool; their contents are not changed. Does nothing where the kernel
// cannot do it.
void fault_in_pages(void* data, std::size_t bytes);

// values.resize(n), with the pages of the new storage faulted in on the
// pool first when it grows into fresh storage.
template <class T>
void resize_faulted_in(std::vector<T>& values, std::size_t n) {
    if (n > values.capacity()) {
        values.reserve(n);
        fault_in_pages(values.data() + values.size(), (n - values.size()) * sizeof(T));
    }
    values.resize(n);
}

}  // namespace tv::base
