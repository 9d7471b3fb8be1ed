// WebKit's own processes (the page's, the network's) start from this program's environment. On
// machines where a page fault is slow, the page's large strings and buffers (a data URL being
// joined, an attachment's pieces on their way to the program) cost more to fault in 4 KiB at a
// time than to copy; WebKit's own allocator has no way to ask for huge pages, the system's has.
// So its processes are started with the system allocator and glibc's huge-page setting for the
// blocks it maps. The programs the user's files and links open in get the environment without
// them.
#pragma once

#include <gio/gio.h>

namespace zk::platform {

// Once, at the start of the program, before any thread is started. Variables the user has set
// are left as they are.
void prepare_web_process_environment();

// A launch context for the user's own programs (an attachment's viewer, a web link's browser):
// the settings above are not passed on. The caller unrefs it.
GAppLaunchContext* new_user_launch_context();

// Opens `uri` in the user's default program for it, launched with that context.
gboolean launch_default_for_user(const char* uri, GError** error);

}  // namespace zk::platform
