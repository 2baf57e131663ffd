#pragma once

// The process's heap as the host's memory manager gives it.
//
//     host_memory::heap_in_large_pages(16u << 20);   // first thing in main of a short-lived program

#include <cstddef>

namespace qv::platform::host_memory {

// Lets the next `bytes` of the heap be backed by 2 MB pages where the host offers them on request
// (transparent huge pages): a program that builds its tables once and exits then takes one page fault
// for each 2 MB it touches instead of one for each 4 KB (some 11 us each on a virtual machine). Blocks
// up to `bytes` come from the heap from then on, and freed memory stays in the heap up to twice `bytes`.
// Costs one allocation's worth of the heap's growth; does nothing where the host has no such pages.
void heap_in_large_pages(std::size_t bytes);

} // namespace qv::platform::host_memory
