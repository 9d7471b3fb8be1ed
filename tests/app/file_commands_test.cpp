/*
 * Exercises the attachment commands over files added through the store. Credential items are
 * stored sealed and photo items plain. read_file_base64 and write_data_url turn a stored file into
 * a data URL; open_file hands a plain file over at its stored path, and a sealed one through a
 * private plaintext copy. RecordingOpener stands in for the platform opener. The fixture's helpers
 * find and overwrite stored files so that damage, missing files and odd file types can be
 * simulated.
 */
#include "app/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/record_commands.h"
#include "common/base64.h"
#include "format/json_string.h"
#include "platform/gio_file_opener.h"
#include "store/attachment_store.h"
#include "store/sql_statement.h"
#include "support/child_run.h"
#include "support/default_app_recorder.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace zk {
namespace {

using namespace std::chrono_literals;

// Records what it was asked to open, with what the file held at that moment.
class RecordingOpener : public platform::FileOpener {
 public:
  // Reads the file as soon as it is handed over, because a copy can be deleted afterwards, as in
  // the refused case.
  Status open_path(const std::filesystem::path& path) override {
    opened.push_back(path);
    contents.push_back(test::read_file(path));
    // With refuse set the call fails, so the cleanup that open_file does after a failed hand-over
    // can be checked.
    if (refuse) return fail("no application for this file");
    return {};
  }
  std::vector<std::filesystem::path> opened;
  std::vector<std::string> contents;
  bool refuse = false;
};

class FileCommands : public ::testing::Test {
 protected:
  // The data folder is the usual one, or `data_folder` inside the temporary home.
  explicit FileCommands(std::string_view data_folder = {})
      : unlocked_(data_folder.empty() ? home_.app_data_dir() : home_.root() / data_folder) {}

  AppState& state() { return unlocked_.state(); }
  sqlite3* db() { return unlocked_.raw_db(); }

  // Adds through the store: sealed for a credential item, plain otherwise.
  std::int64_t add(std::string_view category, const std::string& name, std::string_view content) {
    auto bytes = as_bytes(content);
    ArrivingBytes arriving(Bytes(bytes.begin(), bytes.end()));
    // Each call inserts a new item of the category, so every attachment belongs to its own item.
    auto file = add_file(state(), unlocked_.insert_item(category), name, arriving);
    EXPECT_TRUE(file) << file.error();
    // A failed add yields -1, which matches no row, so later lookups fail instead of reaching
    // another file.
    return file ? file->id : -1;
  }
  std::filesystem::path stored_path(std::int64_t file_id) {
    auto path = query_row(db(), "SELECT stored_path FROM item_files WHERE id = ?1", {file_id},
                          [](sqlite3_stmt* stmt) { return column_text(stmt, 0); });
    // An id with no row gives an empty path.
    return path.value_or("");
  }
  void overwrite_stored(std::int64_t file_id, std::string_view bytes) {
    // Truncates first, so a shorter replacement leaves none of the old bytes behind.
    std::ofstream(stored_path(file_id), std::ios::binary | std::ios::trunc) << bytes;
  }

  // home_ is declared before unlocked_ and so is constructed first; the constructor's use of home_
  // depends on this order.
  test::TempHome home_;
  test::UnlockedAppState unlocked_;
};

TEST_F(FileCommands, DataUrlsOfPlainSealedAndEmptyAttachments) {
  EXPECT_EQ(read_file_base64(state(), add("photo", "a.txt", "abc")).value(),
            "data:text/plain;base64,YWJj");
  EXPECT_EQ(read_file_base64(state(), add("photo", "e.txt", "")).value(),
            "data:text/plain;base64,");
  // The sealed file on disk is 28 bytes longer; the URL carries the plaintext alone.
  EXPECT_EQ(read_file_base64(state(), add("credential", "id.png", "abcd")).value(),
            "data:image/png;base64,YWJjZA==");
  EXPECT_EQ(read_file_base64(state(), add("credential", "e.bin", "")).value(),
            "data:application/octet-stream;base64,");

  const auto untyped = add("photo", "x.txt", "ab");
  ASSERT_TRUE(execute(db(),
                      "UPDATE item_files SET mime_type = NULL, is_encrypted = NULL "
                      "WHERE id = ?1",
                      {untyped}));
  // The plain bytes "ab" encode to "YWI=", with one padding sign.
  EXPECT_EQ(read_file_base64(state(), untyped).value(), "data:;base64,YWI=");
}

// Large attachments are encoded and handed on piece by piece; sizes around the pieces' edges
// read back whole, and damage anywhere in a large sealed file is found.
TEST_F(FileCommands, LargeAttachmentsReadBackWholeAcrossPieces) {
  // piece is 3 << 18 = 786,432 bytes. That is a multiple of 3, so each full piece encodes to
  // 1,048,576 Base64 characters with no padding, and the sizes below fall just before, on and just
  // past the piece edges.
  const std::size_t piece = std::size_t{3} << 18;
  for (std::size_t size : {piece - 1, piece, piece + 1, piece + 16, 2 * piece + 5}) {
    std::string content(size, '\0');
    // A byte pattern that changes along the file, so a piece repeated, dropped or out of order
    // would change the URL.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
    const std::string expected =
        "data:application/octet-stream;base64," + base64_encode(as_bytes(content));
    EXPECT_EQ(read_file_base64(state(), add("credential", "big.bin", content)).value(), expected)
        << size;
    EXPECT_EQ(read_file_base64(state(), add("photo", "big.bin", content)).value(), expected)
        << size;
  }
  const auto sealed = add("credential", "big.bin", std::string(2 * piece + 5, 'x'));
  std::string blob = test::read_file(stored_path(sealed));
  // The flipped byte lies just past the first piece, so damage after the first piece is still
  // caught.
  blob[piece + 100] ^= 0x01;
  overwrite_stored(sealed, blob);
  EXPECT_EQ(read_file_base64(state(), sealed).error(), "解密失败，密钥可能不正确");
}

// The reply form is the JSON string of the same URL, handed to a reader as it grows; a reader
// is shown nothing of a file whose seal does not hold.
TEST_F(FileCommands, TheReplyGrowsAsAJsonStringAndShowsNothingOfADamagedFile) {
  // 3 << 19 = 1,572,864 bytes, exactly two pieces.
  const auto file = add("credential", "id.png", std::string(3 << 19, 'z'));
  // A quote and a newline in the media type must be escaped in the JSON form of the reply.
  ASSERT_TRUE(execute(db(), "UPDATE item_files SET mime_type = ?2 WHERE id = ?1",
                      {file, std::string_view("image/\"x\"\n")}));
  GrowingText reply;
  std::vector<std::string> shown;
  // Each notification records a snapshot of the reply text so far.
  reply.listen([&] { shown.emplace_back(reply.look().text); });
  ASSERT_TRUE(write_data_url(state(), file, DataUrlForm::json_string, reply));
  const std::string url =
      "data:image/\"x\"\n;base64," + base64_encode(as_bytes(std::string(3 << 19, 'z')));
  std::string expected;
  append_json_string(expected, url);
  EXPECT_EQ(reply.look().text, expected);
  // Two pieces give at least three notifications: the head, then one for each piece.
  ASSERT_GE(shown.size(), 3u);  // the head, then each piece of Base64 text
  // Every snapshot must be a prefix of the final text, so nothing shown earlier is ever taken
  // back.
  for (const std::string& part : shown) EXPECT_TRUE(expected.starts_with(part));

  std::string blob = test::read_file(stored_path(file));
  // Flipping the last byte breaks the seal's check at the very end of the file.
  blob[blob.size() - 1] ^= 0x01;
  overwrite_stored(file, blob);
  GrowingText damaged;
  damaged.listen([] {});
  EXPECT_EQ(write_data_url(state(), file, DataUrlForm::json_string, damaged).error(),
            "解密失败，密钥可能不正确");
  // Because the damage is at the end, the reply must not have been opened at all, not even with
  // the head.
  EXPECT_FALSE(damaged.look().opened);
}

// A stored file replaced by something that is not a regular file is refused at once, and the
// commands after it are answered: in a child held to a little memory, stopped should it wait.
TEST_F(FileCommands, AStoredFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const struct {
    const char* what;
    // Both replacements would make a plain read wait or never end: a FIFO with no writer, or a
    // link to an endless device.
    void (*make)(const std::filesystem::path&);
  } replacements[] = {
      {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
  };
  const auto intact = add("photo", "intact.txt", "ok");
  for (const auto& replacement : replacements) {
    for (std::string_view category : {"credential", "photo"}) {
      SCOPED_TRACE(std::string(replacement.what) + " for a " + std::string(category));
      const auto file = add(category, "k.bin", "content");
      std::filesystem::remove(stored_path(file));
      replacement.make(stored_path(file));
      // Runs in a child process with limited memory that is stopped if it hangs, so a wait becomes
      // a failed answer instead of a stuck test.
      auto answers = test::run_in_child([&] {
        RecordingOpener opener;
        auto read = read_file_base64(state(), file);
        std::string out = read ? "read" : read.error();
        // Only sealed files are opened here, since a plain file is passed to the opener without
        // being read.
        if (category == "credential") {
          auto opened = open_file(state(), opener, file);
          out += opened ? " | opened" : " | " + opened.error();
        }
        // Reading an intact file afterwards shows that the refusal left the state usable.
        auto next = read_file_base64(state(), intact);
        return out + " | " + (next ? *next : next.error());
      });
      EXPECT_EQ(answers.value_or(answers.error()),
                category == "credential"
                    ? "不是普通文件 | 不是普通文件 | data:text/plain;base64,b2s="
                    : "不是普通文件 | data:text/plain;base64,b2s=");
    }
  }
}

TEST_F(FileCommands, DamagedOrMissingStoredFilesGiveTheirTexts) {
  const auto short_blob = add("credential", "a.txt", "secret");
  // 27 bytes is one short of the 28 bytes that sealing adds, so the ciphertext is reported as
  // incomplete.
  overwrite_stored(short_blob, std::string(27, 'x'));
  const auto bad_tag = add("credential", "b.txt", "secret");
  {
    std::string blob = test::read_file(stored_path(bad_tag));
    // Changing the last byte leaves the length valid but makes opening the seal fail.
    blob.back() ^= 0x01;
    overwrite_stored(bad_tag, blob);
  }
  const auto missing = add("photo", "c.txt", "x");
  // The missing plain file gives the operating system's error text.
  std::filesystem::remove(stored_path(missing));

  RecordingOpener opener;
  struct Case {
    std::int64_t id;
    std::string text;
    bool opening_reads_it;  // a plain file is handed over unread
  };
  const Case cases[] = {{short_blob, "密文数据不完整", true},
                        {bad_tag, "解密失败，密钥可能不正确", true},
                        {missing, "No such file or directory (os error 2)", false},
                        {555555, "Query returned no rows", true}};
  for (const Case& c : cases) {
    auto read = read_file_base64(state(), c.id);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.text);
    // Opening a missing plain file is skipped, because opening passes the path without reading it.
    if (!c.opening_reads_it) continue;
    auto opened = open_file(state(), opener, c.id);
    ASSERT_FALSE(opened) << c.text;
    EXPECT_EQ(opened.error(), c.text);
  }
  // None of the failures reached the opener, and no plaintext copy was left in the runtime folder.
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(home_.runtime_dir()));
}

TEST_F(FileCommands, SealedAttachmentNeedsTheDataKey) {
  const auto sealed = add("credential", "a.txt", "secret");
  const auto plain = add("photo", "b.txt", "open");
  **state().dek.lock() = std::nullopt;
  RecordingOpener opener;
  EXPECT_EQ(read_file_base64(state(), sealed).error(), "应用未解锁");
  EXPECT_EQ(open_file(state(), opener, sealed).error(), "应用未解锁");
  EXPECT_EQ(read_file_base64(state(), plain).value(), "data:text/plain;base64,b3Blbg==");
}

TEST_F(FileCommands, PlainAttachmentOpensInPlace) {
  const auto id = add("photo", "letter.pdf", "pdf");
  RecordingOpener opener;
  ASSERT_TRUE(open_file(state(), opener, id));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], stored_path(id));
  // A plain file is opened at its stored path, so no copy is made.
  EXPECT_TRUE(std::filesystem::is_empty(home_.runtime_dir()));
}

TEST_F(FileCommands, SealedAttachmentOpensThroughAPrivateCopyNamedByTheExtensionRule) {
  struct Case {
    std::string name;
    std::string extension;
  };
  // The extension is the text after the last dot. A name with no dot, with only a leading dot, or
  // ".." gets bin, and the case of the extension is kept.
  const Case cases[] = {{"scan", "bin"}, {"backup.tar.gz", "gz"}, {".profile", "bin"},
                        {"..", "bin"},   {"Report.PDF", "PDF"},   {"证书.jpg", "jpg"}};
  RecordingOpener opener;
  for (const auto& c : cases) {
    const auto id = add("credential", c.name, "plain of " + c.name);
    ASSERT_TRUE(open_file(state(), opener, id)) << c.name;
    const auto& path = opener.opened.back();
    EXPECT_EQ(path.parent_path(), home_.runtime_dir()) << c.name;
    // The copy's name is kz_ followed by 32 lowercase hex digits and the extension, so it reveals
    // nothing of the stored name.
    EXPECT_TRUE(
        std::regex_match(path.filename().string(), std::regex("kz_[0-9a-f]{32}\\." + c.extension)))
        << c.name << " -> " << path;
    EXPECT_EQ(opener.contents.back(), "plain of " + c.name);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The plaintext copy can be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
  }
}

// Without XDG_RUNTIME_DIR, another local user may have made the program's usual folder under
// the shared temporary folder first (here: one open to everyone, with a file in it). Opening
// still works, through a private folder of the program's own, and their folder is left as it is.
TEST_F(FileCommands, SealedAttachmentOpensWhenSomeoneElseTookTheUsualTemporaryFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::filesystem::path tmp = home_.root() / "tmp";
  // The usual folder name ends in the user's numeric id.
  const std::filesystem::path usual = tmp / ("com.kestrova.zandell-" + std::to_string(::getuid()));
  ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
  test::write_file(usual / "theirs.txt", "theirs");
  // chmod runs after the file is written, because the mode given to mkdir is reduced by the umask.
  ASSERT_EQ(::chmod(usual.c_str(), 0777), 0);

  const auto id = add("credential", "scan.pdf", "plain words");
  RecordingOpener opener;
  auto opened = open_file(state(), opener, id);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.contents.back(), "plain words");
  const auto folder = opener.opened.back().parent_path();
  // The copy goes into a different folder, of the program's own.
  EXPECT_NE(folder, usual);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  // The folder that holds the copy has mode 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(usual.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(usual)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{usual / "theirs.txt"});
}

TEST_F(FileCommands, EachOpenOfASealedAttachmentWritesANewCopy) {
  const auto id = add("credential", "a.txt", "x");
  RecordingOpener opener;
  ASSERT_TRUE(open_file(state(), opener, id));
  ASSERT_TRUE(open_file(state(), opener, id));
  ASSERT_EQ(opener.opened.size(), 2u);
  // Each open writes a new copy under a new name, and the first copy is not removed by the second
  // open.
  EXPECT_NE(opener.opened[0], opener.opened[1]);
  EXPECT_TRUE(std::filesystem::exists(opener.opened[0]));
  EXPECT_TRUE(std::filesystem::exists(opener.opened[1]));
}

TEST_F(FileCommands, CopyThatCouldNotBeHandedOverIsRemoved) {
  const auto id = add("credential", "a.txt", "secret");
  RecordingOpener opener;
  opener.refuse = true;
  auto opened = open_file(state(), opener, id);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no application for this file");
  ASSERT_EQ(opener.opened.size(), 1u);
  // The opener had already read the copy, so it existed at hand-over time and was removed only
  // after the refusal.
  EXPECT_FALSE(std::filesystem::exists(opener.opened[0]));
}

// Folders whose names would mean something to a shell: the stored files live under one, the
// plaintext copies under the other.
class FileCommandsInAwkwardFolders : public FileCommands {
 protected:
  FileCommandsInAwkwardFolders() : FileCommands("data & more ^ 100% (mine)") {
    // This path has characters that a shell would act on: &, ^, %, parentheses, $, ; and
    // backticks.
    runtime_ = home_.root() / "run & tmp ^ 50% (x) $y;`z`";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  std::filesystem::path runtime_;
};

TEST_F(FileCommandsInAwkwardFolders, DefaultApplicationReceivesThePathIntact) {
  test::DefaultAppRecorder recorder(home_.root() / "apps");
  if (!recorder.active()) GTEST_SKIP() << "GLib read the XDG folders earlier in this process";
  platform::GioFileOpener opener;

  const auto plain = add("photo", "note.txt", "plain words");
  ASSERT_TRUE(open_file(state(), opener, plain));
  auto launch = recorder.wait_for_launch(10s);
  ASSERT_TRUE(launch) << "the handler was not started";
  ASSERT_EQ(launch->args.size(), 1u);
  // The handler gets exactly one argument, equal to the stored path, so nothing was split or
  // quoted along the way.
  EXPECT_EQ(launch->args[0], stored_path(plain).string());
  EXPECT_EQ(launch->content, "plain words");

  const auto sealed = add("credential", "id.txt", "sealed words");
  ASSERT_TRUE(open_file(state(), opener, sealed));
  launch = recorder.wait_for_launch(10s);
  ASSERT_TRUE(launch) << "the handler was not started";
  ASSERT_EQ(launch->args.size(), 1u);
  // The sealed copy is passed from runtime_ and keeps the .txt extension, so the handler for that
  // type is chosen.
  EXPECT_EQ(std::filesystem::path(launch->args[0]).parent_path(), runtime_);
  EXPECT_TRUE(launch->args[0].ends_with(".txt"));
  EXPECT_EQ(launch->content, "sealed words");
}

}  // namespace
}  // namespace zk
