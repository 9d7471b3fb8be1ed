// Keeping the process's memory out of core dumps and out of other programs' reach: it holds the
// password, the data key and decrypted attachments, and a core file or a crash collector would
// write them to disk in the clear.
#pragma once

namespace zk::platform {

// Marks the process as not dumpable (no core file, no crash collector's copy, no attaching by
// another process of the same user) and sets its core-file limit to zero, for good. Called first
// thing in main, before any secret is in memory. Programs it starts are not affected.
void forbid_core_dumps();

}  // namespace zk::platform
