// Benchmark probe: the program's own assembly (context, embedded front end, setup hook,
// dispatcher), exiting the moment the page's first bridge call arrives and printing that moment
// as CLOCK_REALTIME nanoseconds. bench/startup.sh compares it with a bare WebKitGTK window.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "common/allocator_tuning.h"
#include "platform/web_process_environment.h"
#include "shell/application.h"
#include "shell/embedded_files.h"

int main() {
  using namespace zk;
  // Started as the program starts.
  tune_allocator();
  platform::prepare_web_process_environment();
  shell::Builder builder;
  builder.plugin(shell::shell_plugin());
  builder.invoke_handler(
      [](calls::AppHandle&, calls::InvokeRequest&) -> std::optional<calls::InvokeResponse> {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        std::_Exit(0);
      });
  builder.setup(setup_app);
  auto app = builder.build(build_app_context(
      shell::Assets{shell::embedded_files(), {std::string(shell::embedded_script_hash())}}));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  (*app)->run([](shell::RunEvent) {});
}
