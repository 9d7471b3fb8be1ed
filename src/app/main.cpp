#include <string_view>

#include "app/run.h"
#include "common/allocator_tuning.h"
#include "platform/core_dumps.h"
#include "platform/web_process_environment.h"

int main(int argc, char** argv) {
  zk::platform::forbid_core_dumps();
  zk::tune_allocator();
  zk::platform::prepare_web_process_environment();
  zk::RunOptions options;
  // `--automation`: started by WebKitWebDriver for a WebDriver session. Other arguments are
  // ignored, as they always were.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  zk::run(options);
}
