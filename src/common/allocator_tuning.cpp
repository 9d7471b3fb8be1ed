#include "common/allocator_tuning.h"

#include <malloc.h>

namespace zk {

void tune_allocator() {
  // Blocks of 32 MiB and more are mapped on their own and unmapped when freed (glibc's largest
  // automatic threshold, fixed here so it does not move); up to 64 MiB of free memory stays
  // with the program.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace zk
