#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace zk::platform {

void forbid_core_dumps() {
  // Either one alone would do for a plain core file; a crash collector reading the core through a
  // pipe ignores the limit and is stopped only by the flag, so both are set. The hard limit is
  // lowered too, so nothing later in the process can raise it again.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit none { 0, 0 };
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace zk::platform
