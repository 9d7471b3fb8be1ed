#include "vault/sealed_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os_random.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "vault/sealing.h"

namespace zk {
namespace {

std::string text_of(const FileContent& content) { return std::string(as_text(content.bytes())); }

// The size a stored file had when it was opened is a hint: one that grew after (its writer was
// not done) is read to its end, sealed or plain.
TEST(SealedFile, AFileThatGrewAfterItWasOpenedReadsWhole) {
  test::TempHome home;
  const auto path = home.root() / "stored";
  const std::string content(100000, 'k');
  const SecretBytes key(random_bytes(32));
  const Bytes blob = seal_bytes(key, as_bytes(content)).value();
  const struct {
    const char* what;
    std::string stored;
    bool sealed;
  } cases[] = {{"plain", content, false}, {"sealed", std::string(as_text(blob)), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(path, std::string_view(c.stored).substr(0, 5000));
    auto file = StoredFile::open(path);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->size(), 5000u);
    test::write_file(path, c.stored);  // same file, now whole
    auto read = c.sealed ? open_sealed_file(*file, key) : read_plain_file(*file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(text_of(*read), content);
  }
}

}  // namespace
}  // namespace zk
