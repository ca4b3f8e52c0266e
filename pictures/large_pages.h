#pragma once
// Big pictures filled at once (a window's backing store at TV size) fault their memory in page by page
// on the first write. Where the system offers it, asking for large pages first makes that a few dozen
// faults instead of thousands. Any thread.
#include <cstddef>

// Advice only: the memory's contents and ownership are untouched, and a system without large pages
// ignores it. Only the whole large pages inside [data, data + bytes) are affected.
void advise_large_pages(const void* data, std::size_t bytes);
