#pragma once

// The process's heap as the host's memory manager gives it.
//
//     host_memory::heap_in_large_pages(256u << 20);  // from the .preinit_array of a short-lived program
//     ...
//     host_memory::give_back(room, roomBytes);        // room a table reserved and will not fill

#include <cstddef>

namespace qv::platform::host_memory {

// Lets the next `bytes` of the heap (4 MB to 512 MB) be backed by 2 MB pages where the host offers them on
// request (transparent huge pages): a program that builds its tables once and exits then takes one page
// fault for each 2 MB it touches instead of one for each 4 KB (some 12-15 us each on a virtual machine).
// The heap grows by `bytes` of address space at once (none of it resident until touched), and every block
// that fits the room left comes from it, however large; freed memory stays in the heap up to twice
// `bytes`. Past that room the heap grows in small pages again, and a block of more than 32 MB (or
// `bytes`, when less) takes a mapping of its own, in small pages too.
// A 2 MB page is resident whole once any byte of it is touched: room that a table reserves and never
// fills costs up to 2 MB where its used part ends, unless it is given back (give_back).
// Where the host refuses the growth (strict accounting of committed memory, a limit of address space) the
// heap is left as it was; where it has no such pages only the advice is missing.
void heap_in_large_pages(std::size_t bytes);

// Gives the host back the whole 4 KB pages within [start, start + bytes): room that a table reserved and
// will not fill, so that the large page its used part ends in is not resident whole. The memory stays the
// caller's; a page of it touched again is found filled with zeros.
void give_back(void* start, std::size_t bytes);

} // namespace qv::platform::host_memory
