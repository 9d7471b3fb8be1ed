/*
 * Exercises recovery files. create_recovery_material makes a key, stores its SHA-256 in the record
 * and saves the record. build_recovery_file and parse_recovery_file turn material into JSON text
 * and back. recover_dek accepts material only when the record has a password and the key hashes to
 * the stored digest. A failed save leaves the in-memory record as it was. switch_to_dpapi rewraps
 * the data key and drops the password fields.
 */
#include "vault/recovery.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/base64.h"
#include "platform/os_random.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "vault/dpapi.h"
#include "vault/key_file.h"
#include "vault/sealing.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

class Recovery : public ::testing::Test {
 protected:
  // The record is saved before each test so that later rewrites replace an existing file;
  // ASSERT_TRUE here stops the test if that save fails.
  void SetUp() override {
    home_.isolate_session_bus();
    record_.key_path = home_.root() / "vault.key";
    record_.salt = random_bytes(16);
    record_.wrapped_dek = random_bytes(60);
    record_.has_password = true;
    record_.recovery_hash = random_bytes(32);
    ASSERT_TRUE(save_vault_file(record_));
  }
  test::TempHome home_;
  VaultRecord record_;
  Bytes dek_ = random_bytes(32);
};

TEST_F(Recovery, FileIsCompactSortedAnd209Characters) {
  auto material = create_recovery_material(record_, dek_);
  ASSERT_TRUE(material) << material.error();
  std::string text = build_recovery_file(*material);
  // The fixed names and punctuation take 85 characters, so the two base64 values take 124. A
  // 32-byte data key sealed with 28 bytes of overhead is 60 bytes, or 80 characters, which leaves
  // 44 for the recovery key.
  EXPECT_EQ(text.size(), 209u);
  EXPECT_TRUE(text.starts_with("{\"encrypted_dek\":\"")) << text;
  EXPECT_TRUE(text.ends_with("\",\"type\":\"kestrova-zandell-recovery\",\"version\":1}")) << text;
  EXPECT_NE(text.find("\",\"recovery_key\":\"" + base64_encode(material->recovery_key) + "\""),
            std::string::npos);
}

TEST_F(Recovery, NewMaterialIsWrittenAndVoidsTheOlderFile) {
  auto first = create_recovery_material(record_, dek_).value();
  // The digest changes in the caller's record as well as in the file, and recover_dek checks the
  // key against that digest.
  EXPECT_EQ(record_.recovery_hash, sha256(first.recovery_key));
  EXPECT_EQ(load_vault_file(record_.key_path)->recovery_hash, record_.recovery_hash);

  auto parsed = parse_recovery_file(build_recovery_file(first));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(recover_dek(record_, *parsed).value(), SecretBytes(dek_));

  auto second = create_recovery_material(record_, dek_).value();
  // The second call replaced the stored digest, so the first file's key no longer matches and is
  // reported as void.
  EXPECT_EQ(recover_dek(record_, *parsed).error(), "恢复文件无效或已作废");
  EXPECT_EQ(recover_dek(record_, second).value(), SecretBytes(dek_));
}

TEST_F(Recovery, FailedWriteLeavesTheRecordAsItWas) {
  const std::string before = test::read_file(record_.key_path);
  VaultRecord moved = record_;
  moved.key_path = home_.root() / "gone" / "vault.key";
  const auto old_hash = moved.recovery_hash;
  auto material = create_recovery_material(moved, dek_);
  ASSERT_FALSE(material);
  EXPECT_TRUE(material.error().starts_with("写入密钥文件失败: ")) << material.error();
  // On a failed save the record keeps its old digest, just as has_password and salt survive the
  // failed switch_to_dpapi below.
  EXPECT_EQ(moved.recovery_hash, old_hash);

  auto switched = switch_to_dpapi(moved, dek_);
  ASSERT_FALSE(switched);
  EXPECT_TRUE(switched.error().starts_with("写入密钥文件失败: "));
  EXPECT_TRUE(moved.has_password);
  EXPECT_TRUE(moved.salt);
  EXPECT_EQ(test::read_file(record_.key_path), before);
}

TEST_F(Recovery, SwitchToDpapiRewrapsAndClearsThePasswordFields) {
  ASSERT_TRUE(switch_to_dpapi(record_, dek_));
  EXPECT_FALSE(record_.has_password);
  EXPECT_FALSE(record_.salt);
  EXPECT_FALSE(record_.recovery_hash);
  EXPECT_EQ(dpapi_unprotect(record_.wrapped_dek).value(), SecretBytes(dek_));
  auto on_disk = load_vault_file(record_.key_path).value();
  EXPECT_EQ(on_disk.wrapped_dek, record_.wrapped_dek);
  EXPECT_FALSE(on_disk.has_password);
  // The vault file puts a space after each colon, unlike the compact recovery file, and writes the
  // salt as null rather than dropping it.
  EXPECT_NE(test::read_file(record_.key_path).find("\"salt\": null"), std::string::npos);
}

TEST_F(Recovery, ParseAcceptsReformattedFiles) {
  auto material = create_recovery_material(record_, dek_).value();
  const std::string key = base64_encode(material.recovery_key);
  const std::string data = base64_encode(material.sealed_dek);
  const std::string texts[] = {
      "{\n  \"version\": 1,\n  \"type\": \"kestrova-zandell-recovery\",\n  \"extra\": [true],\n"
      "  \"recovery_key\": \"" +
          key + "\",\n  \"encrypted_dek\": \"" + data + "\"\n}\n",
      "{\"type\":\"kestrova-zandell-recovery\",\"recovery_key\":\"" + key +
          "\",\"encrypted_dek\":\"" + data + "\"}",
      "{\"version\":2,\"type\":\"kestrova-zandell-recovery\",\"recovery_key\":\"" + key +
          "\",\"encrypted_dek\":\"" + data + "\"}",
      // a key given twice counts with its last value
      "{\"type\":\"x\",\"type\":\"kestrova-zandell-recovery\",\"recovery_key\":null,"
      "\"recovery_key\":\"" +
          key + "\",\"encrypted_dek\":\"" + data + "\"}",
  };
  // Every form must both parse and yield the data key. Field order, whitespace, unknown fields, a
  // missing or different version, and repeated keys are all tolerated.
  for (const auto& text : texts) {
    auto parsed = parse_recovery_file(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(recover_dek(record_, *parsed).value(), SecretBytes(dek_)) << text;
  }
}

TEST_F(Recovery, ParseRejectionsComeInOrder) {
  const std::string type = "\"type\":\"kestrova-zandell-recovery\"";
  // Each input fails at the first check it breaks. JSON syntax comes first, with nesting capped at
  // depth 128. Next, type must be exactly the expected string inside an object. Then recovery_key
  // must be a present, non-null string, and it is base64-decoded before encrypted_dek is looked
  // at. Last, encrypted_dek must be a string of valid base64, with no whitespace allowed.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "恢复文件格式无效: expected ident at line 1 column 2"},
      {"", "恢复文件格式无效: EOF while parsing a value at line 1 column 0"},
      {"{\"type\":1,}", "恢复文件格式无效: trailing comma at line 1 column 11"},
      {"{} {}", "恢复文件格式无效: trailing characters at line 1 column 4"},
      {"[" + type + "]", "恢复文件格式无效: expected `,` or `]` at line 1 column 8"},
      {"[\"kestrova-zandell-recovery\"]", "不是有效的恢复文件"},
      {"\"kestrova-zandell-recovery\"", "不是有效的恢复文件"},
      {"{\"type\":\"Kestrova-zandell-recovery\"}", "不是有效的恢复文件"},
      {"{\"type\":\"kestrova-zandell-recovery \"}", "不是有效的恢复文件"},
      {"{\"type\":25}", "不是有效的恢复文件"},
      {"{\"recovery_key\":\"AAAA\",\"encrypted_dek\":\"AAAA\"}", "不是有效的恢复文件"},
      {"{" + type + ",\"recovery_key\":null}", "恢复文件缺少密钥"},
      {"{" + type + ",\"encrypted_dek\":\"AAAA\"}", "恢复文件缺少密钥"},
      {"{" + type + ",\"recovery_key\":\"AA\",\"encrypted_dek\":5}",
       "Base64 解码失败: Invalid input length."},
      {"{" + type + ",\"recovery_key\":\"AAAA\"}", "恢复文件缺少数据"},
      {"{" + type + ",\"recovery_key\":\"AAAA\",\"encrypted_dek\":[]}", "恢复文件缺少数据"},
      {"{" + type + ",\"recovery_key\":\"AAAA\",\"encrypted_dek\":\"AA\\nAA\"}",
       "Base64 解码失败: Invalid symbol 10, offset 2."},
      {std::string(200, '['), "恢复文件格式无效: recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_recovery_file(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
}

TEST_F(Recovery, ShortKeyIsVoidWithAPasswordAndNeedlessWithout) {
  auto material = create_recovery_material(record_, dek_).value();
  std::string text = "{\"type\":\"kestrova-zandell-recovery\",\"recovery_key\":\"" +
                     base64_encode(random_bytes(31)) + "\",\"encrypted_dek\":\"" +
                     base64_encode(material.sealed_dek) + "\"}";
  auto parsed = parse_recovery_file(text).value();
  EXPECT_EQ(parsed.recovery_key.size(), 31u);
  // Parsing does not check the key's length; the 31-byte key fails only at recover_dek, where its
  // digest cannot match.
  EXPECT_EQ(recover_dek(record_, parsed).error(), "恢复文件无效或已作废");
  VaultRecord dpapi_mode;
  // A record without a password refuses recovery before the key is looked at.
  EXPECT_EQ(recover_dek(dpapi_mode, parsed).error(), "当前未设置密码，无需恢复");
  // A stored digest of the wrong length never matches.
  VaultRecord odd = record_;
  odd.recovery_hash->pop_back();
  EXPECT_EQ(recover_dek(odd, material).error(), "恢复文件无效或已作废");
}

TEST_F(Recovery, RightKeyWithDamagedDataFailsToOpen) {
  auto material = create_recovery_material(record_, dek_).value();
  // The key still matches the digest, so recover_dek goes on to open the blob, and the flipped bit
  // fails authentication; at 27 bytes the blob is shorter than nonce plus tag.
  material.sealed_dek[20] ^= 0x40;
  EXPECT_EQ(recover_dek(record_, material).error(), "解密失败，密钥可能不正确");
  material.sealed_dek.resize(27);
  EXPECT_EQ(recover_dek(record_, material).error(), "密文数据不完整");
}

}  // namespace
}  // namespace zk
