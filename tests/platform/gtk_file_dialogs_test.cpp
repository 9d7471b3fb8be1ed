#include "platform/gtk_file_dialogs.h"

#include <gtest/gtest.h>

namespace zk::platform {
namespace {

TEST(DefaultExtension, AppendedOnlyToANameWithoutOne) {
  const struct {
    const char* in;
    const char* ext;
    const char* out;
  } cases[] = {
      {"/home/u/recovery", "key", "/home/u/recovery.key"},
      {"/home/u/recovery.key", "key", "/home/u/recovery.key"},
      {"/home/u/recovery.json", "key", "/home/u/recovery.json"},
      {"/home/u/my file", "key", "/home/u/my file.key"},
      {"/home/u.d/recovery", "key", "/home/u.d/recovery.key"},
      {"/home/u/Kestrova Zandell恢复文件", "key", "/home/u/Kestrova Zandell恢复文件.key"},
      {"/home/u/recovery", "", "/home/u/recovery"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.in, c.ext).string(), c.out);
}

}  // namespace
}  // namespace zk::platform
