// Large buffers filled at once (an attachment arriving, a data URL being written) fault in one
// 4 KiB page at a time; on machines where a fault is slow that costs more than the copying.
// Asking for transparent huge pages before the first write makes it one fault per 2 MiB.
#pragma once

#include <cstddef>

namespace zk {

// A hint only: does nothing for small ranges or where the kernel offers no huge pages.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace zk
