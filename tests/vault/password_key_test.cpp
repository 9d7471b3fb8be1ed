/*
 * Checks that passwords become 32-byte keys and that a record's wrapped data key opens only under
 * the matching password. The first test drives the argon2 library directly, and the second pins
 * derive_key's own output. The rest cover repeatability, salt-length limits, and the order in
 * which unwrap_dek_with_password reports its failures.
 */
#include "vault/password_key.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include "platform/os_random.h"
#include "support/hex.h"
#include "vault/sealing.h"

namespace zk {
namespace {

using test::from_hex;
using test::to_hex;

// RFC 9106 section 5.3: the Argon2id reference vector, through the same library entry point
// derive_key uses (version 0x13, here with its secret and associated data).
TEST(PasswordKey, LibraryMatchesRfc9106Vector) {
  Bytes password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04), out(32);
  // Value-initialised so that every field not set below, such as the memory callbacks and flags,
  // is zero.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = 32;
  ctx.pwd = password.data();
  ctx.pwdlen = 32;
  ctx.salt = salt.data();
  ctx.saltlen = 16;
  ctx.secret = secret.data();
  ctx.secretlen = 8;
  ctx.ad = ad.data();
  ctx.adlen = 12;
  ctx.t_cost = 3;
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  EXPECT_EQ(to_hex(out), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(PasswordKey, UsesTheStoredParameters) {
  // Same as: echo -n password | argon2 somesaltsomesalt -id -t 2 -k 19456 -p 1 -l 32 -r
  auto key = derive_key("password", as_bytes("somesaltsomesalt"));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(to_hex(*key), "2b5dc4054886ec957ef59c73b661c54dd6fb274590b278f657c6d96aac8fa6d1");
}

TEST(PasswordKey, SameInputsSameKeyAndAnyChangeDiffers) {
  Bytes salt = random_bytes(16);
  auto base = derive_key("pässwort", salt);
  ASSERT_TRUE(base);
  EXPECT_EQ(base->size(), 32u);
  EXPECT_EQ(*derive_key("pässwort", salt), *base);
  // A trailing space, the decomposed form of "ä", another salt: all different keys.
  EXPECT_NE(*derive_key("pässwort ", salt), *base);
  // These keys differ, so derive_key hashes the password bytes as given, with no normalisation to
  // one Unicode form.
  EXPECT_NE(*derive_key("pa\xCC\x88sswort", salt), *base);
  EXPECT_NE(*derive_key("pässwort", random_bytes(16)), *base);
}

TEST(PasswordKey, EmptyPasswordAndShortSalts) {
  EXPECT_TRUE(derive_key("", random_bytes(16)));
  // Eight bytes is the shortest salt accepted; 7 bytes and an empty salt fail with the same
  // message.
  EXPECT_TRUE(derive_key("x", random_bytes(8)));
  EXPECT_EQ(derive_key("x", random_bytes(7)).error(), "密钥派生失败: salt is too short");
  EXPECT_EQ(derive_key("x", {}).error(), "密钥派生失败: salt is too short");
}

TEST(PasswordKey, UnwrapsTheDataKeyOnlyWithTheRightPassword) {
  Bytes dek = random_bytes(32);
  VaultRecord record;
  record.salt = random_bytes(16);
  record.has_password = true;
  record.wrapped_dek = seal_bytes(*derive_key("correct horse", *record.salt), dek).value();

  auto opened = unwrap_dek_with_password(record, "correct horse");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, SecretBytes(dek));
  EXPECT_EQ(unwrap_dek_with_password(record, "correct horse ").error(), "解密失败，密钥可能不正确");

  // The salt is still good, so derivation succeeds, and opening then fails on the 20-byte blob's
  // length.
  record.wrapped_dek.resize(20);
  EXPECT_EQ(unwrap_dek_with_password(record, "correct horse").error(), "密文数据不完整");
  // Both the salt and the blob are now bad, and the salt message wins, so derivation runs before
  // the blob is examined.
  record.salt = Bytes(4, 0);
  EXPECT_EQ(unwrap_dek_with_password(record, "correct horse").error(),
            "密钥派生失败: salt is too short");
}

TEST(PasswordKey, MissingSaltIsReportedBeforeAnyDerivation) {
  VaultRecord record;  // DPAPI mode
  record.wrapped_dek = Bytes(3, 0);
  // With no salt set, the missing-salt message comes first, ahead of the 3-byte blob that would
  // fail on length.
  EXPECT_EQ(unwrap_dek_with_password(record, "anything").error(), "缺少盐值");
}

}  // namespace
}  // namespace zk
