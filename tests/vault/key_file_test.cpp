/*
 * Tests the vault key file: save_vault_file, load_vault_file and create_vault_file. The tests
 * check the exact saved text, every accepted form, each parse and decode error with its position,
 * names that are not real key files, and writers killed mid-save. Each test works in its own
 * temporary home, with the key file at the home's root.
 */
#include "vault/key_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "platform/os_random.h"
#include "support/child_run.h"
#include "support/compiled_locale.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the text byte for byte, with no final newline added.
void spit(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A record with only a wrapped key; salt, recovery hash and has_password keep VaultRecord's
// defaults.
VaultRecord dpapi_record(const fs::path& path) {
  VaultRecord r;
  r.key_path = path;
  r.wrapped_dek = random_bytes(70);
  return r;
}

// A password-mode record with a wrapped key, a 16-byte salt and a 32-byte recovery hash, all
// random, so each call gives a different record.
VaultRecord password_record(const fs::path& path) {
  VaultRecord r;
  r.key_path = path;
  r.wrapped_dek = random_bytes(60);
  r.salt = random_bytes(16);
  r.recovery_hash = random_bytes(32);
  r.has_password = true;
  return r;
}

// Compares all five fields that a save and a load carry.
void expect_same(const VaultRecord& a, const VaultRecord& b) {
  EXPECT_EQ(a.key_path, b.key_path);
  EXPECT_EQ(a.wrapped_dek, b.wrapped_dek);
  EXPECT_EQ(a.salt, b.salt);
  EXPECT_EQ(a.recovery_hash, b.recovery_hash);
  EXPECT_EQ(a.has_password, b.has_password);
}

class KeyFile : public ::testing::Test {
 protected:
  fs::path path() const { return home_.root() / "vault.key"; }
  test::TempHome home_;
};

TEST_F(KeyFile, WritesTheSevenLineLayout) {
  VaultRecord r;
  r.key_path = path();
  r.wrapped_dek = {0xfb, 0xff, 0x00};
  ASSERT_TRUE(save_vault_file(r));
  // The bytes fb ff 00 split into the six-bit groups 62, 63, 60 and 0, which encode as +/8A; this
  // shows the standard alphabet is used, not the URL-safe one.
  EXPECT_EQ(test::read_file(path()),
            "{\n  \"version\": 1,\n  \"mode\": \"dpapi\",\n  \"wrapped_dek\": \"+/8A\",\n"
            "  \"salt\": null,\n  \"recovery_hash\": null\n}");
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // The key file is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeyFile, RoundTripsBothModesByteForByte) {
  for (const VaultRecord& r : {dpapi_record(path()), password_record(path())}) {
    ASSERT_TRUE(save_vault_file(r));
    std::string first = test::read_file(path());
    auto loaded = load_vault_file(path());
    ASSERT_TRUE(loaded) << loaded.error();
    expect_same(*loaded, r);
    // Saving what was loaded must give back the first file exactly.
    ASSERT_TRUE(save_vault_file(*loaded));
    EXPECT_EQ(test::read_file(path()), first);
  }
}

TEST_F(KeyFile, AcceptsEveryReadableForm) {
  struct Case {
    const char* text;
    bool has_password;
    bool salt;
  };
  // Every case has wrapped_dek AAAA: four zero symbols make 24 zero bits, which decode to three
  // zero bytes.
  const Case cases[] = {
      // keys in another order, an unknown key holding an array, version 7
      {R"({"wrapped_dek":"AAAA","extra":[1,{"a":null}],"mode":"password","version":7,)"
       R"("salt":"AAAAAAAAAAA=","recovery_hash":null})",
       true, true},
      // "Password" is not "password": DPAPI mode
      {R"({"version":1,"mode":"Password","wrapped_dek":"AAAA"})", false, false},
      // the array form, with white space around it
      {" \n[1, \"dpapi\", \"AAAA\", null, null]\n\t", false, false},
      {R"({"version":4294967295,"mode":"p\u0061ssword","wrapped_dek":"AAAA","salt":null})", true,
       false},  // unknown members whose well-formed values have no in-memory form
      {R"({"version":1,"mode":"dpapi","wrapped_dek":"AAAA","big":1e999,"lone":"\ud800",)"
       R"("deep":[-1E+999,{"k":"\udc00x\ud83d\u0041"}]})",
       false, false},
  };
  for (const auto& c : cases) {
    spit(path(), c.text);
    auto loaded = load_vault_file(path());
    ASSERT_TRUE(loaded) << c.text << ": " << loaded.error();
    EXPECT_EQ(loaded->has_password, c.has_password) << c.text;
    EXPECT_EQ(loaded->salt.has_value(), c.salt) << c.text;
    EXPECT_EQ(loaded->wrapped_dek, Bytes(3, 0));
    // key_path comes from the path that was loaded, not from the file's text.
    EXPECT_EQ(loaded->key_path, path());
  }
}

TEST_F(KeyFile, UnknownKeysAreGoneAfterTheNextSave) {
  spit(path(), R"({"version":1,"mode":"dpapi","wrapped_dek":"AAAA","notes":["x"]})");
  auto loaded = load_vault_file(path());
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(save_vault_file(*loaded));
  // Members the record does not know are skipped on reading and are never written back.
  EXPECT_EQ(test::read_file(path()).find("notes"), std::string::npos);
}

TEST_F(KeyFile, RejectionsNameTheFaultAndWhereItIs) {
  // Parser faults carry the line and the column of the last character read: in the duplicate salt
  // case, column 21 is the closing quote of the second salt key.
  const std::string good_tail = "  \"salt\": null,\n  \"recovery_hash\": null\n}";
  const std::pair<std::string, std::string> cases[] = {
      {"", "密钥文件损坏: EOF while parsing a value at line 1 column 0"},
      {"  \n", "密钥文件损坏: EOF while parsing a value at line 2 column 0"},
      {"{}", "密钥文件损坏: missing field `version` at line 1 column 2"},
      {"{\n  \"version\": 1,\n  \"other\": \"dpapi\",\n  \"wrapped_dek\": \"AAAA\",\n" + good_tail,
       "密钥文件损坏: missing field `mode` at line 7 column 1"},
      {"{\n  \"mode\": \"dpapi\",\n  \"mode\": \"dpapi\",\n}",
       "密钥文件损坏: duplicate field `mode` at line 3 column 8"},
      {"{\"salt\": null, \"salt\": null}",
       "密钥文件损坏: duplicate field `salt` at line 1 column 21"},
      {"{\n  \"version\": \"7\",\n",
       "密钥文件损坏: invalid type: string \"7\", expected u32 at line 2 column 16"},
      {"{\n  \"version\": -1,",
       "密钥文件损坏: invalid value: integer `-1`, expected u32 at line 2 column 15"},
      {"{\n  \"version\": 1.5,",
       "密钥文件损坏: invalid type: floating point `1.5`, expected u32 at line 2 column 16"},
      {"{\n  \"version\": 4294967296,",
       "密钥文件损坏: invalid value: integer `4294967296`, expected u32 at line 2 column 23"},
      {"{\"version\": 1, \"mode\": 5}",
       "密钥文件损坏: invalid type: integer `5`, expected a string at line 1 column 24"},
      {"{\"version\": 1, \"mode\": \"dpapi\", \"wrapped_dek\": null}",
       "密钥文件损坏: invalid type: null, expected a string at line 1 column 51"},
      {"{\"salt\": [1]}",
       "密钥文件损坏: invalid type: sequence, expected a string at line 1 column 9"},
      {"\"x\"",
       "密钥文件损坏: invalid type: string \"x\", expected struct VaultFile at line 1 column 3"},
      {"null", "密钥文件损坏: invalid type: null, expected struct VaultFile at line 1 column 4"},
      {"[1, \"dpapi\", \"AAAA\", null]",
       "密钥文件损坏: invalid length 4, expected struct VaultFile with 5 elements at line 1 column "
       "26"},
      {"[1, \"dpapi\", \"AAAA\", null, null, 6]",
       "密钥文件损坏: trailing characters at line 1 column 34"},
      {"{\"version\":1,\"mode\":\"dpapi\",\"wrapped_dek\":\"AAAA\"} x",
       "密钥文件损坏: trailing characters at line 1 column 51"},
      {"{\"version\":1,}", "密钥文件损坏: trailing comma at line 1 column 14"},
      {"{\"version\" 1}", "密钥文件损坏: expected `:` at line 1 column 12"},
      {"{\"version\":1 \"mode\"}", "密钥文件损坏: expected `,` or `}` at line 1 column 14"},
      {"{version:1}", "密钥文件损坏: key must be a string at line 1 column 2"},
      {"{\"x\": [1, tru]}", "密钥文件损坏: expected ident at line 1 column 14"},
      {"{\"x\": [1 2]}", "密钥文件损坏: expected `,` or `]` at line 1 column 10"},
      {"{\"x\": \"a\tb\"}",
       "密钥文件损坏: control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 9"},
      {"{\"x\": \"\\q\"}", "密钥文件损坏: invalid escape at line 1 column 9"},
      {"{\"x\": 01}", "密钥文件损坏: invalid number at line 1 column 8"},
      {"{\"version\": 1", "密钥文件损坏: EOF while parsing an object at line 1 column 13"},
      {"\xEF\xBB\xBF{}", "密钥文件损坏: expected value at line 1 column 1"},
      {"{\"version\":1,\"mode\":\"dpapi\",\"wrapped_dek\":\"AAAA\\nAAAA\"}",
       "Base64 解码失败: Invalid symbol 10, offset 4."},
      {"{\"version\":1,\"mode\":\"dpapi\",\"wrapped_dek\":\"AAA\"}",
       "Base64 解码失败: Invalid input length."},
      {"{\"version\":1,\"mode\":\"dpapi\",\"wrapped_dek\":\"AAAA\",\"salt\":\"AB==\"}",
       "Base64 解码失败: Invalid last symbol 66, offset 1."},
      {"{\"version\":1,\"mode\":\"dpapi\",\"wrapped_dek\":\"AAAA\",\"recovery_hash\":\"A A=\"}",
       "Base64 解码失败: Invalid symbol 32, offset 1."},
      {"{\"x\":\"\xff\"}", "读取密钥文件失败: stream did not contain valid UTF-8"},
  };
  // Base64 faults give the offending byte and its offset, not a position. AB== fails because B
  // leaves set bits past the single decoded byte. Bad UTF-8 fails while reading, with the same
  // prefix as a missing file.
  for (const auto& [text, message] : cases) {
    spit(path(), text);
    auto loaded = load_vault_file(path());
    // Every case must fail with exactly its text; a leading byte order mark is not skipped and
    // fails at column 1.
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error(), message) << text;
  }
}

// Numbers read the same whatever the user's locale; a German one writes "1,5" for 1.5.
TEST_F(KeyFile, NumbersReadTheSameUnderADecimalCommaLocale) {
  test::CompiledLocale german(home_.root() / "locale", "de_DE");
  // Skipped where the de_DE locale cannot be built in the home.
  if (!german.active()) GTEST_SKIP() << german.why();
  // In version, an overflowing number fails as out of range; in the unknown member x it is
  // skipped, and the missing version is reported instead.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"version\": 1.5}",
       "密钥文件损坏: invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {"{\"version\": 1.5e999}", "密钥文件损坏: number out of range at line 1 column 19"},
      // an unknown member is skipped whatever its value
      {"{\"x\": 1.5e999}", "密钥文件损坏: missing field `version` at line 1 column 14"},
  };
  for (const auto& [text, message] : cases) {
    spit(path(), text);
    auto loaded = load_vault_file(path());
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error(), message) << text;
  }
}

TEST_F(KeyFile, DeepNestingInAnUnknownKeyNeitherCrashesNorPasses) {
  // Five characters of prefix plus 200000 brackets put the end of the text at column 200005, which
  // is where the error is reported.
  std::string text = "{\"x\":" + std::string(200000, '[');
  spit(path(), text);
  auto loaded = load_vault_file(path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "密钥文件损坏: EOF while parsing a list at line 1 column 200005");
}

TEST_F(KeyFile, CreationNeverReplacesAnExistingFile) {
  VaultRecord first = dpapi_record(path());
  // create_vault_file gives true when it made the file, and false, leaving the file untouched,
  // when one already exists.
  ASSERT_TRUE(create_vault_file(first).value());
  const std::string text = test::read_file(path());
  EXPECT_FALSE(create_vault_file(dpapi_record(path())).value());
  EXPECT_EQ(test::read_file(path()), text);
  // The seven fixture folders plus vault.key, so the refused creation left no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_.root()), fs::directory_iterator()), 8);
}

TEST_F(KeyFile, MissingFileGivesTheReadText) {
  // The OS error text and errno 2 follow the read prefix.
  EXPECT_EQ(load_vault_file(path()).error(),
            "读取密钥文件失败: No such file or directory (os error 2)");
}

TEST_F(KeyFile, FailedWriteLeavesNothingBehind) {
  // The parent folder does not exist, so the very first write fails.
  VaultRecord r = dpapi_record(home_.root() / "missing" / "vault.key");
  EXPECT_EQ(save_vault_file(r).error(), "写入密钥文件失败: No such file or directory (os error 2)");

  // The name is taken by a folder: the rename fails and the temporary file is removed.
  fs::create_directories(path() / "occupied");
  r.key_path = path();
  auto saved = save_vault_file(r);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("写入密钥文件失败: "));
  int entries = 0;
  // Counts everything except the occupied name itself; seven means only the fixture's folders
  // remain.
  for (const auto& e : fs::directory_iterator(home_.root())) entries += e.path() == path() ? 0 : 1;
  EXPECT_EQ(entries, 7);  // the fixture's own folders only
}

// Nothing at the key file's name can hold the start up or fill the memory: each is refused at
// once, in a child held to a little memory and stopped should it wait.
TEST_F(KeyFile, WhatCannotBeAKeyFileIsRefusedWithoutWaitingOrFillingMemory) {
  // The saved text of a valid record, padded below to sizes just at and just past the limit.
  const std::string text = vault_file_text(dpapi_record(path()));
  // Padded with spaces after the object to `size` bytes.
  const auto padded_to = [&](std::size_t size) {
    return [&text, size](const fs::path& at) {
      // size must be at least the text's length for this subtraction.
      test::write_file(at, text + std::string(size - text.size(), ' '));
    };
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* error;  // null: the file loads
  } cases[] = {
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "读取密钥文件失败: 不是普通文件"},
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "读取密钥文件失败: 不是普通文件"},
      {"a 4 GiB sparse file",
       [](const fs::path& at) {
         test::write_file(at, "");
         // 4 shifted by 30 is 4294967296 bytes, all of it a hole, so the size passes the limit
         // without any data being written.
         ASSERT_EQ(::truncate(at.c_str(), off_t{4} << 30), 0);
       },
       "读取密钥文件失败: 文件过大，不是密钥文件"},
      {"a key file padded past 1 MiB", padded_to((std::size_t{1} << 20) + 1),
       "读取密钥文件失败: 文件过大，不是密钥文件"},
      {"a key file padded to 1 MiB", padded_to(std::size_t{1} << 20), nullptr},
  };
  // The limit is inclusive: exactly 1048576 bytes loads and one byte more is refused. A FIFO and a
  // link to /dev/zero both fail as files that are not regular.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's file, since mkfifo and create_symlink both fail on an existing
    // name.
    fs::remove(path());
    c.make(path());
    auto loaded = test::run_in_child([&] {
      auto record = load_vault_file(path());
      return record ? std::string("loaded") : record.error();
    });
    // value_or(error) folds both outcomes into one string, which is compared with the case's error
    // or with loaded.
    EXPECT_EQ(loaded.value_or(loaded.error()), c.error ? c.error : "loaded");
  }
}

// A writer killed at any moment leaves the old file or the new one, never a broken one.
TEST_F(KeyFile, InterruptedWritesNeverLeaveABrokenFile) {
  const VaultRecord a = dpapi_record(path());
  const VaultRecord b = password_record(path());
  ASSERT_TRUE(save_vault_file(a));
  // Seeded anew on each run, so the kill moments differ between runs.
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 3000);
  for (int round = 0; round < 150; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves b and a in turn without end; only the SIGKILL stops it.
      for (int i = 0;; ++i) save_vault_file(i % 2 ? a : b);
    }
    // A random wait of 0 to 3 ms, so the kills land at varied points of a save.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Whatever moment the kill hit, the file must still load completely.
    auto loaded = load_vault_file(path());
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    EXPECT_TRUE(loaded->wrapped_dek == a.wrapped_dek || loaded->wrapped_dek == b.wrapped_dek);
    // a is in DPAPI mode and b in password mode, so a file that mixed one record's key with the
    // other's mode would fail here.
    EXPECT_EQ(loaded->has_password, loaded->wrapped_dek == b.wrapped_dek);
  }
}

}  // namespace
}  // namespace zk
