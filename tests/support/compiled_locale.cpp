/*
 * Compiles a locale with localedef into the given folder, then points LOCPATH there and selects
 * the locale for the whole process. Any failed step returns early, leaving active_ false and the
 * reason in why_; the destructor undoes the selection only when it took effect.
 */
#include "support/compiled_locale.h"

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace zk::test {

CompiledLocale::CompiledLocale(const std::filesystem::path& dir, const std::string& name) {
  const std::string full_name = name + ".UTF-8";
  const std::filesystem::path target = dir / full_name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // localedef writes the compiled locale as a folder named target; argv points into args, which
  // must outlive the spawn.
  std::vector<std::string> args = {"localedef", "-i", name, "-f", "UTF-8", target.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "localedef", nullptr, nullptr, argv.data(), environ) != 0) {
    why_ = "localedef is not installed";
    return;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // localedef may end with a warning status and still have written a usable locale.
  if (!std::filesystem::exists(target / "LC_CTYPE", ec)) {
    why_ = "localedef could not compile " + full_name + " (package locales missing?)";
    return;
  }
  ::setenv("LOCPATH", dir.c_str(), 1);
  // LOCPATH is set first because setlocale looks the name up there; it is removed again if
  // selection fails.
  if (std::setlocale(LC_ALL, full_name.c_str()) == nullptr) {
    ::unsetenv("LOCPATH");
    why_ = "the compiled locale " + full_name + " could not be selected";
    return;
  }
  active_ = true;
}

CompiledLocale::~CompiledLocale() {
  if (!active_) return;
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace zk::test
