/*
 * Tests the attachment store against an unlocked app state in a temporary home. add_file writes
 * content under a prefixed, sanitised name in a per-item folder and records a row in item_files.
 * It seals the content with the data key for credential items, or for every item while the
 * password unlock is on. list_files, delete_file, delete_item and serialize_item_file are then
 * checked against the rows and files left behind. The helpers read files, folders, permission bits
 * and stored paths straight from disk and the database, so each test compares what the store
 * reports with what exists.
 */
#include "store/attachment_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/record_commands.h"
#include "store/item_commands.h"
#include "store/sql_statement.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"
#include "vault/sealing.h"

namespace zk {
namespace {

// Reads the whole file as bytes. A missing file gives an empty result.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted, so indexes are stable between runs. A folder that does not exist counts as empty.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::exists(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Keeps only the permission bits and drops the file type, so 0600 compares directly. A failed stat
// records a failure and yields 0 from the zeroed struct.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Reads the path straight from the row. A failed query records its error and returns an empty
// string.
std::string stored_path_of(sqlite3* db, std::int64_t file_id) {
  auto path = query_row(db, "SELECT stored_path FROM item_files WHERE id = ?1", {file_id},
                        [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
  EXPECT_TRUE(path) << path.error();
  return path.value_or("");
}

class AttachmentStore : public ::testing::Test {
 protected:
  // unlocked_ uses home_'s data folder. This works because home_ is declared first and is
  // therefore constructed first.
  AttachmentStore() : unlocked_(home_.app_data_dir()) {}
  AppState& state() { return unlocked_.state(); }
  sqlite3* db() { return unlocked_.raw_db(); }
  std::filesystem::path item_dir(std::int64_t id) { return state().files_dir / std::to_string(id); }
  Result<ItemFile> add(std::int64_t item, const std::string& name, std::string_view content) {
    auto bytes = as_bytes(content);
    // The content is wrapped as bytes that have all arrived already, so add_file never waits for
    // it.
    ArrivingBytes arriving(Bytes(bytes.begin(), bytes.end()));
    return add_file(state(), item, name, arriving);
  }

  test::TempHome home_;
  test::UnlockedAppState unlocked_;
};

TEST_F(AttachmentStore, ChineseNameIsStoredUnderPrefixAndSanitisedNameInAPrivateFolder) {
  const auto item = unlocked_.insert_item("photo");
  auto file = add(item, "证书扫 描件.JPG", "jpeg bytes");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->item_id, item);
  EXPECT_EQ(file->file_name, "___ __.JPG");
  EXPECT_EQ(file->mime_type, "image/jpeg");
  EXPECT_EQ(file->file_size, 10);
  EXPECT_FALSE(file->is_encrypted);

  const auto stored = files_in(item_dir(item));
  ASSERT_EQ(stored.size(), 1u);
  // The stored name is 12 hex characters, an underscore, then the sanitised name. "___ __.JPG"
  // therefore becomes twelve hex characters followed by "____ __.JPG".
  EXPECT_TRUE(
      std::regex_match(stored[0].filename().string(), std::regex("[0-9a-f]{12}____ __\\.JPG")))
      << stored[0];
  EXPECT_EQ(stored_path_of(db(), file->id), stored[0].string());
  EXPECT_EQ(read_file(stored[0]),
            Bytes(as_bytes("jpeg bytes").begin(), as_bytes("jpeg bytes").end()));
  // The file is readable only by its owner, and the item folder is open only to its owner.
  EXPECT_EQ(mode_of(stored[0]), 0600u);
  EXPECT_EQ(mode_of(item_dir(item)), 0700u);

  auto created = query_row(db(), "SELECT created_at FROM item_files WHERE id = ?1", {file->id},
                           [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
  ASSERT_TRUE(created);
  // created_at uses the same 19-character local-time form that the now_string test at the end of
  // this file checks.
  EXPECT_TRUE(std::regex_match(*created, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(AttachmentStore, SeparatorsInTheNameNeverLeaveTheItemFolder) {
  const auto item = unlocked_.insert_item("photo");
  auto file = add(item, "a/b\\c.txt", "x");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->file_name, "a_b_c.txt");
  EXPECT_EQ(file->mime_type, "text/plain");
  const auto stored = std::filesystem::path(stored_path_of(db(), file->id));
  EXPECT_EQ(stored.parent_path(), item_dir(item));
  EXPECT_TRUE(stored.filename().string().ends_with("_a_b_c.txt"));
}

TEST_F(AttachmentStore, CredentialIsSealedWithoutAPasswordOtherCategoriesAreNot) {
  const std::string content = "passport scan";
  const auto credential = unlocked_.insert_item("credential");
  const auto photo = unlocked_.insert_item("photo");

  auto sealed = add(credential, "id.pdf", content);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(sealed->is_encrypted);
  // file_size is the plain size, not the size of the sealed blob.
  EXPECT_EQ(sealed->file_size, static_cast<std::int64_t>(content.size()));
  const Bytes blob = read_file(stored_path_of(db(), sealed->id));
  // Sealing adds a fixed kSealedOverhead, so the 13 bytes of "passport scan" become a 13 +
  // kSealedOverhead byte blob.
  ASSERT_EQ(blob.size(), content.size() + kSealedOverhead);
  auto opened = open_sealed(unlocked_.dek(), blob);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(std::string(opened->begin(), opened->end()), content);

  auto plain = add(photo, "id.pdf", content);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->is_encrypted);
  const Bytes stored = read_file(stored_path_of(db(), plain->id));
  EXPECT_EQ(std::string(stored.begin(), stored.end()), content);

  // "Credential" is not the credential category.
  auto other_case = add(unlocked_.insert_item("Credential"), "id.pdf", content);
  ASSERT_TRUE(other_case);
  // Category matching is exact and case-sensitive.
  EXPECT_FALSE(other_case->is_encrypted);
}

// The content comes in pieces, out of order, from another thread while add_file writes it:
// what is stored is the content, sealed or plain, and the buffer is left holding none of it
// in the clear once sealed.
TEST_F(AttachmentStore, ContentStillArrivingIsStoredWhole) {
  // 300007 bytes, so the last piece is short. Values cycle through 253, so a misplaced piece would
  // change the content.
  std::string content(300 * 1000 + 7, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 253);
  for (const char* category : {"credential", "photo"}) {
    SCOPED_TRACE(category);
    auto bytes = ArrivingBytes::expect(content.size()).value();
    // A view of the whole buffer, kept to check after sealing that it no longer starts with the
    // plaintext.
    const std::span<std::uint8_t> buffer = bytes->room(0, content.size()).value();
    std::thread writer([&] {
      constexpr std::size_t kPiece = 10000;
      for (std::size_t piece = 0; piece * kPiece < content.size(); ++piece) {
        // Each pair of pieces comes second one first.
        const std::size_t at = (piece ^ 1) * kPiece;
        if (at >= content.size()) continue;
        const std::size_t size = std::min(kPiece, content.size() - at);
        auto room = bytes->room(at, size);
        ASSERT_TRUE(room) << room.error();
        std::copy_n(content.data() + at, size, room->data());
        ASSERT_TRUE(bytes->arrived(at, size));
      }
      // 300007 / 10000 = 30, which is even, so the tail at 300000 had no partner and is written
      // here.
      if (content.size() / kPiece % 2 == 0) {
        // The last piece had no partner to swap with.
        const std::size_t at = content.size() / kPiece * kPiece;
        auto room = bytes->room(at, content.size() - at);
        ASSERT_TRUE(room);
        std::copy_n(content.data() + at, room->size(), room->data());
        ASSERT_TRUE(bytes->arrived(at, room->size()));
      }
    });
    // add_file runs on this thread while the writer runs, and must wait for pieces that are still
    // missing.
    auto file = add_file(state(), unlocked_.insert_item(category), "scan.pdf", *bytes);
    writer.join();
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->file_size, static_cast<std::int64_t>(content.size()));
    Bytes stored = read_file(stored_path_of(db(), file->id));
    if (file->is_encrypted) {
      // After a sealed add, the first 64 bytes of the buffer must differ from the content.
      EXPECT_NE(std::string_view(reinterpret_cast<const char*>(buffer.data()), 64),
                content.substr(0, 64));
      stored = open_sealed(unlocked_.dek(), stored).value();
    }
    EXPECT_TRUE(std::string(stored.begin(), stored.end()) == content);
  }
}

TEST_F(AttachmentStore, ContentThatStopsComingLeavesNoFileAndNoPlaintext) {
  const auto item = unlocked_.insert_item("credential");
  auto bytes = ArrivingBytes::expect(100).value();
  const std::span<std::uint8_t> buffer = bytes->room(0, 100).value();
  // Only the first 40 of the 100 expected bytes arrive, all 'p', before the page side abandons.
  auto room = bytes->room(0, 40).value();
  std::fill(room.begin(), room.end(), std::uint8_t{'p'});
  ASSERT_TRUE(bytes->arrived(0, 40));
  std::thread page([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The delay means add_file is already waiting for the rest when the abandon error arrives.
    bytes->abandon("invalid bridge call: the page went away");
  });
  auto file = add_file(state(), item, "scan.pdf", *bytes);
  page.join();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "invalid bridge call: the page went away");
  EXPECT_TRUE(files_in(item_dir(item)).empty());
  EXPECT_EQ(list_files(state(), item)->size(), 0u);
  // The 40 plaintext bytes that did arrive must be gone from the buffer once the credential add
  // fails.
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 40, std::uint8_t{'p'}), 0);
}

TEST_F(AttachmentStore, WhilePasswordUnlockedEveryCategoryIsSealed) {
  // With the password unlock on, every category is sealed, not only credential. 3 bytes become 3 +
  // kSealedOverhead.
  state().password_unlocked = true;
  for (const char* category : {"credential", "certificate", "experience", "photo", "portfolio"}) {
    auto file = add(unlocked_.insert_item(category), "a.txt", "abc");
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(file->is_encrypted) << category;
    EXPECT_EQ(read_file(stored_path_of(db(), file->id)).size(), 3 + kSealedOverhead) << category;
  }
}

TEST_F(AttachmentStore, EmptyFileIsStoredEmptyOrAsABareSealedBlob) {
  auto plain = add(unlocked_.insert_item("photo"), "empty.txt", "");
  auto sealed = add(unlocked_.insert_item("credential"), "empty.txt", "");
  ASSERT_TRUE(plain && sealed);
  EXPECT_EQ(plain->file_size, 0);
  EXPECT_EQ(sealed->file_size, 0);
  EXPECT_EQ(read_file(stored_path_of(db(), plain->id)).size(), 0u);
  // Even empty content gains the full sealing overhead.
  EXPECT_EQ(read_file(stored_path_of(db(), sealed->id)).size(), kSealedOverhead);
}

TEST_F(AttachmentStore, TwoAddsOfOneNameMakeTwoRowsAndTwoFiles) {
  const auto item = unlocked_.insert_item("portfolio");
  auto first = add(item, "scan 1.pdf", "one");
  auto second = add(item, "scan 1.pdf", "two");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  const auto stored = files_in(item_dir(item));
  ASSERT_EQ(stored.size(), 2u);
  // The 12-character prefixes differ, so one name added twice yields two separate files.
  EXPECT_NE(stored[0].filename().string().substr(0, 12),
            stored[1].filename().string().substr(0, 12));
  auto listed = list_files(state(), item);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

TEST_F(AttachmentStore, FailedInsertRemovesTheFileJustWritten) {
  const auto item = unlocked_.insert_item("photo");
  // The trigger makes every insert into item_files fail, which happens after the file has been
  // written.
  ASSERT_TRUE(execute_batch(db(),
                            "CREATE TRIGGER refuse BEFORE INSERT ON item_files "
                            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  auto file = add(item, "a.txt", "abc");
  ASSERT_FALSE(file);
  // The database error reaches the caller unchanged. The written file is removed, but the folder
  // stays.
  EXPECT_EQ(file.error(), "refused by test");
  EXPECT_TRUE(std::filesystem::is_directory(item_dir(item)));
  EXPECT_TRUE(files_in(item_dir(item)).empty());
}

TEST_F(AttachmentStore, UnknownItemWritesNothingButTheFolder) {
  auto file = add(4242, "a.txt", "abc");
  ASSERT_FALSE(file);
  // The folder is created before the item is looked up, so an unknown id still leaves an empty
  // folder.
  EXPECT_EQ(file.error(), "Query returned no rows");
  EXPECT_TRUE(std::filesystem::is_directory(item_dir(4242)));
  EXPECT_TRUE(files_in(item_dir(4242)).empty());
}

TEST_F(AttachmentStore, SealingWithoutTheDataKeyWritesNothing) {
  const auto item = unlocked_.insert_item("credential");
  **state().dek.lock() = std::nullopt;
  auto file = add(item, "a.txt", "abc");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "应用未解锁");
  EXPECT_TRUE(files_in(item_dir(item)).empty());
}

TEST(AttachmentStoreLocked, EveryCommandFailsAndAddLeavesOnlyTheFolder) {
  test::TempHome home;
  // A state built with a default VaultRecord and no data key. Every command answers the locked
  // error, yet add_file still creates the folder.
  AppState state(home.app_data_dir(), home.app_data_dir() / "files", VaultRecord{});
  ArrivingBytes content(Bytes{1, 2, 3});
  auto added = add_file(state, 7, "a.txt", content);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "应用未解锁");
  EXPECT_TRUE(std::filesystem::is_directory(state.files_dir / "7"));
  EXPECT_TRUE(files_in(state.files_dir / "7").empty());
  EXPECT_EQ(list_files(state, 7).error(), "应用未解锁");
  EXPECT_EQ(delete_file(state, 1).error(), "应用未解锁");
}

TEST_F(AttachmentStore, ListOrdersByNameBytesAndToleratesOddColumns) {
  const auto item = unlocked_.insert_item("photo");
  for (const char* name : {"b.txt", "B.txt", "a.png"}) ASSERT_TRUE(add(item, name, "x"));
  // A row inserted by hand with NULL mime_type, file_size and is_encrypted.
  ASSERT_TRUE(execute(db(),
                      "INSERT INTO item_files (item_id, stored_path, file_name, mime_type, "
                      "file_size, is_encrypted) VALUES (?1, '/nowhere', 'c', NULL, NULL, NULL)",
                      {item}));
  auto listed = list_files(state(), item);
  ASSERT_TRUE(listed) << listed.error();
  std::string json = "[";
  for (const auto& file : *listed) {
    if (json.size() > 1) json.push_back(',');
    serialize_item_file(file, json);
  }
  json.push_back(']');
  const std::string id0 = std::to_string((*listed)[0].id);
  ASSERT_EQ(listed->size(), 4u);
  // Names sort by byte value: "B" (0x42) comes before "a" (0x61) and "b". The NULL columns read
  // back as "", 0 and false.
  EXPECT_EQ((*listed)[0].file_name, "B.txt");
  EXPECT_EQ((*listed)[1].file_name, "a.png");
  EXPECT_EQ((*listed)[2].file_name, "b.txt");
  EXPECT_EQ((*listed)[3].file_name, "c");
  EXPECT_EQ((*listed)[3].mime_type, "");
  EXPECT_EQ((*listed)[3].file_size, 0);
  EXPECT_FALSE((*listed)[3].is_encrypted);
  // The caller adds the commas, and serialize_item_file appends each object to the same string.
  EXPECT_TRUE(json.starts_with("[{\"id\":" + id0 + ",\"item_id\":" + std::to_string(item) +
                               ",\"file_name\":\"B.txt\",\"mime_type\":\"text/plain\","
                               "\"file_size\":1,\"is_encrypted\":false},"))
      << json;

  // An item with no rows gives an empty list, not an error.
  auto none = list_files(state(), 999);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(AttachmentStore, ListNeverReturnsPartOfTheRows) {
  const auto item = unlocked_.insert_item("photo");
  ASSERT_TRUE(add(item, "a.txt", "x"));
  // x'ff' stores file_name as a blob.
  ASSERT_TRUE(execute(db(),
                      "INSERT INTO item_files (item_id, stored_path, file_name) "
                      "VALUES (?1, '/nowhere', x'ff')",
                      {item}));
  auto listed = list_files(state(), item);
  // One bad row fails the whole listing with the column error, so no partial list comes back.
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("Invalid column type Blob at index: 2, name: file_name"))
      << listed.error();
}

TEST(SerializeItemFile, WritesTheSixKeysInOrderWithEscapedTexts) {
  // serialize_item_file appends to what is already in out.
  std::string out = "x";
  // Fields in order: id, item_id, file_name, mime_type, file_size, is_encrypted. The size here
  // needs more than 32 bits.
  serialize_item_file({-3, 9, "a\"b\\c", "", 12345678901, true}, out);
  EXPECT_EQ(out,
            "x{\"id\":-3,\"item_id\":9,\"file_name\":\"a\\\"b\\\\c\",\"mime_type\":\"\","
            "\"file_size\":12345678901,\"is_encrypted\":true}");
}

TEST_F(AttachmentStore, DeleteFileRemovesRowThenFileAndIgnoresWhatIsMissing) {
  const auto item = unlocked_.insert_item("photo");
  auto kept = add(item, "keep.txt", "k");
  auto gone = add(item, "gone.txt", "g");
  ASSERT_TRUE(kept && gone);
  const auto gone_path = stored_path_of(db(), gone->id);

  // Removes the row and then the file on disk.
  ASSERT_TRUE(delete_file(state(), gone->id));
  EXPECT_FALSE(std::filesystem::exists(gone_path));
  // An unknown id and a row whose file was removed by hand both answer success.
  EXPECT_TRUE(delete_file(state(), 987654));
  std::filesystem::remove(stored_path_of(db(), kept->id));
  EXPECT_TRUE(delete_file(state(), kept->id));
  auto listed = list_files(state(), item);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // Deleting files leaves the item's folder in place.
  EXPECT_TRUE(std::filesystem::is_directory(item_dir(item)));
}

TEST_F(AttachmentStore, DeletingAnItemWhoseFileWasRemovedByHandRemovesTheRest) {
  const auto item = unlocked_.insert_item("certificate");
  const auto other = unlocked_.insert_item("certificate");
  auto first = add(item, "a.pdf", "a");
  auto second = add(item, "b.pdf", "b");
  auto unrelated = add(other, "c.pdf", "c");
  ASSERT_TRUE(first && second && unrelated);
  // A file removed by hand must not stop delete_item from removing the item's other files and
  // rows.
  std::filesystem::remove(stored_path_of(db(), first->id));
  const auto second_path = stored_path_of(db(), second->id);

  ASSERT_TRUE(delete_item(state(), item));
  EXPECT_FALSE(std::filesystem::exists(second_path));
  EXPECT_TRUE(std::filesystem::is_directory(item_dir(item)));
  EXPECT_TRUE(list_files(state(), item)->empty());
  EXPECT_EQ(get_item(state(), item).error(), "Query returned no rows");
  // Only the deleted item's rows and files go; the other item keeps its own.
  EXPECT_EQ(list_files(state(), other)->size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(stored_path_of(db(), unrelated->id)));
}

TEST(NowString, IsLocalTimeInTheFixedForm) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TZ", "ZZT-8", 1);  // eight hours east of UTC, no daylight saving
  ::tzset();
  // The time is read before and after the call, so crossing a second boundary during the call
  // still matches one of them.
  const time_t before = ::time(nullptr);
  const std::string now = now_string();
  const time_t after = ::time(nullptr);
  // Restores TZ, or removes it if it was unset, before any assertion can stop the test.
  saved ? ::setenv("TZ", saved->c_str(), 1) : ::unsetenv("TZ");
  ::tzset();

  // Builds the expected text by shifting UTC by eight hours, independent of the TZ variable.
  auto utc_plus_8 = [](time_t t) {
    t += 8 * 3600;
    struct tm tm {};
    ::gmtime_r(&t, &tm);
    char text[32];
    return std::string(text, ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm));
  };
  EXPECT_EQ(now.size(), 19u);
  EXPECT_TRUE(now == utc_plus_8(before) || now == utc_plus_8(after)) << now;
}

}  // namespace
}  // namespace zk
