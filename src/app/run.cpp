/*
 * Assembles and starts the application. The shell builder gets the command handler, the setup hook
 * and the GTK and GIO services. The context is built from the embedded files on a separate thread
 * with a large stack, and the main thread joins that thread before calling build. Any failure
 * during assembly ends the process through fatal.
 */
#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/instance_id.h"
#include "app/setup.h"
#include "platform/gio_file_opener.h"
#include "platform/gtk_file_dialogs.h"
#include "platform/temp_copies.h"
#include "shell/application.h"
#include "shell/embedded_files.h"

namespace zk {
namespace {

// This is 8 MiB, the size the fatal message names when the thread cannot be created.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers, so the explicit flush above is what gets the
  // message out; the process ends with status 101.
  std::_Exit(101);
}

struct ContextJob {
  shell::Assets assets;
  std::optional<shell::AppContext> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  try {
    job->context = build_app_context(std::move(job->assets));
  } catch (...) {
    // Any exception leaves the context empty, and the caller reports that as a failed creation.
    job->context.reset();
  }
  return nullptr;
}

// The configuration is built on a thread of its own with a generous stack, and complete before
// anything else happens.
shell::AppContext build_context_on_thread(shell::Assets assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kContextThreadStack) != 0 ||
      pthread_create(&thread, &attributes, build_context_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attributes);
  // The job lives on this stack frame, so the join must finish before the thread's result is read
  // or the frame is left.
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during its creation");
  return std::move(*job.context);
}

shell::Assets embedded_assets() {
  return shell::Assets{shell::embedded_files(), {std::string(shell::embedded_script_hash())}};
}

platform::Services real_services() {
  platform::Services services;
  services.dialogs = std::make_unique<platform::GtkFileDialogs>();
  services.opener = std::make_unique<platform::GioFileOpener>();
  return services;
}

}  // namespace

void run(RunOptions options) {
  shell::Builder builder;
  builder.automation(options.automation);
  builder.single_instance(current_instance_application_id());
  builder.plugin(shell::shell_plugin());
  builder.invoke_handler(dispatch_command);
  builder.setup(setup_app);
  builder.services(real_services());
  // The context is fully built before builder.build takes ownership of it.
  shell::AppContext context = build_context_on_thread(embedded_assets());
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running the application: " + app.error());
  // Plaintext copies of sealed attachments that their applications have had time to read go
  // at a clean exit too, not only at the next start.
  (*app)->run([](shell::RunEvent event) {
    if (event == shell::RunEvent::kExit)
      platform::remove_stale_temp_copies(std::chrono::minutes(1));
  });
}

}  // namespace zk
