// Runs part of a test under a real locale other than "C", compiled for the test with localedef
// into a private folder (no system locale need be installed). Code that must read and write the
// same bytes whatever the user's locale (number parsing, case mapping) is checked this way.
// The whole process switches while the object lives; it goes back to "C" when dropped.
#pragma once

#include <filesystem>
#include <string>

namespace zk::test {

class CompiledLocale {
 public:
  // `name` is a locale source such as "tr_TR"; it is compiled as name + ".UTF-8" into `dir`.
  CompiledLocale(const std::filesystem::path& dir, const std::string& name);
  ~CompiledLocale();
  CompiledLocale(const CompiledLocale&) = delete;
  CompiledLocale& operator=(const CompiledLocale&) = delete;

  // False when the locale could not be made or selected here; why() says what was missing.
  bool active() const { return active_; }
  const std::string& why() const { return why_; }

 private:
  bool active_ = false;
  std::string why_;
};

}  // namespace zk::test
