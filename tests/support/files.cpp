/*
 * Reads or writes a whole file in binary; neither reports failure, so an unreadable file reads as
 * empty.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace zk::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace zk::test
