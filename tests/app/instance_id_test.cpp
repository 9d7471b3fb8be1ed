/*
 * Checks how instance_application_id picks an application id from a data folder and the usual
 * folder. The usual folder gets the plain id. Any other folder, including the usual path written
 * with a trailing slash, gets its own id that GLib accepts, extends the plain id with ".data_" and
 * is the same on every call.
 */
#include "app/instance_id.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>

namespace zk {
namespace {

const std::filesystem::path kUsual = "/home/ann/.local/share/com.kestrova.zandell";

TEST(InstanceId, TheUsualFolderHasThePlainIdAndEveryOtherFolderOneOfItsOwn) {
  EXPECT_EQ(instance_application_id(kUsual, kUsual), "com.kestrova.zandell");
  const std::filesystem::path others[] = {
      "/tmp/zk-a/data/com.kestrova.zandell",
      "/tmp/zk-b/data/com.kestrova.zandell",
      "/home/ann/.local/share/com.kestrova.zandell/",
      "/home/ann/elsewhere/com.kestrova.zandell",
  };
  std::set<std::string> ids;
  for (const auto& folder : others) {
    const std::string id = instance_application_id(folder, kUsual);
    EXPECT_TRUE(id.starts_with("com.kestrova.zandell.data_")) << id;
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_EQ(instance_application_id(folder, kUsual), id) << "the same folder, the same id";
    ids.insert(id);
  }
  // The set holds four ids only if no two of the four folders produced the same one.
  EXPECT_EQ(ids.size(), std::size(others));
  // Without a known usual folder, no folder takes the plain id.
  EXPECT_NE(instance_application_id(kUsual, std::nullopt), "com.kestrova.zandell");
}

}  // namespace
}  // namespace zk
