// Memory the program frees is kept for its next use instead of going back to the system at
// once: on machines where a page fault is slow, a list or a reply that faults in fresh pages
// every time costs more than producing it. Attachment-sized buffers still come from and go back
// to the system directly.
#pragma once

namespace zk {

// Once, at the start of the program (before any thread is started).
void tune_allocator();

}  // namespace zk
