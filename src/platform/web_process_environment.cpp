#include "platform/web_process_environment.h"

namespace zk::platform {
namespace {

// WebKit takes the system allocator when this is set.
constexpr const char* kSystemAllocator = "Malloc";
constexpr const char* kSystemAllocatorOn = "1";
// glibc (2.35 and later) asks for transparent huge pages for the blocks it maps.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";

}  // namespace

void prepare_web_process_environment() {
  g_setenv(kSystemAllocator, kSystemAllocatorOn, /*overwrite=*/FALSE);
  g_setenv(kTunables, kHugePages, /*overwrite=*/FALSE);
}

GAppLaunchContext* new_user_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  // Only the values this program sets; a user's own settings go on as they are.
  if (g_strcmp0(g_getenv(kSystemAllocator), kSystemAllocatorOn) == 0) {
    g_app_launch_context_unsetenv(context, kSystemAllocator);
  }
  if (g_strcmp0(g_getenv(kTunables), kHugePages) == 0) {
    g_app_launch_context_unsetenv(context, kTunables);
  }
  return context;
}

gboolean launch_default_for_user(const char* uri, GError** error) {
  GAppLaunchContext* context = new_user_launch_context();
  const gboolean launched = g_app_info_launch_default_for_uri(uri, context, error);
  g_object_unref(context);
  return launched;
}

}  // namespace zk::platform
