/*
 * Runs the item commands directly against an unlocked app state: create, list with and without a
 * search, get, update and delete. The fixture builds an UnlockedAppState on the app data directory
 * of a TempHome, so home_ must be declared before unlocked_, which reads its path during
 * construction. Helpers create items, rewrite timestamps through raw SQL and decode list replies
 * as JSON. The tests check statement texts, ordering, search matching, row mapping failures, file
 * cleanup on deletion and each command's error text. A last test uses a state that was never
 * unlocked and shows that every command refuses.
 */
#include "store/item_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/record_commands.h"
#include "store/sql_statement.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

// Rebuilds the continuation indentation inside the expected SQL texts; for example, blanks(20)
// gives the 20 spaces before a wrapped column list.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Minimal input with only category and title set. custom_data is "{}" so round trips compare
// against a JSON object text, and tests clear it when they want the empty text instead.
ItemInput input_titled(std::string category, std::string title) {
  ItemInput input;
  input.category = std::move(category);
  input.title = std::move(title);
  input.custom_data = "{}";
  return input;
}

// gtest makes a new fixture for each test, so each test gets its own TempHome and an unlocked
// state built on it.
class ItemCommandsTest : public ::testing::Test {
 protected:
  AppState& state() { return unlocked_.state(); }
  // The raw handle is for setup and checks that bypass the commands, such as forcing timestamps,
  // installing triggers or counting file rows.
  sqlite3* db() { return unlocked_.raw_db(); }

  // Goes through the command under test. A failure is recorded as a non-fatal expectation and 0 is
  // returned, so the test carries on.
  std::int64_t create(const ItemInput& input) {
    auto id = create_item(state(), input);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
  std::int64_t create(std::string category, std::string title) {
    return create(input_titled(std::move(category), std::move(title)));
  }

  // Both timestamps get one literal because ?1 is bound twice. This fixes the list order, which
  // sorts by the updated_at text in descending order, so "2022-01-01 00:00:00" comes before
  // "2021-01-01 00:00:00".
  void set_updated_at(std::int64_t id, const char* when) {
    ASSERT_TRUE(execute(db(), "UPDATE items SET created_at = ?1, updated_at = ?1 WHERE id = ?2",
                        {when, id}));
  }

  // The listed items, read back from the reply.
  nlohmann::json listed(const std::string& category, const std::optional<std::string>& search) {
    // The reply is JSON text. On failure an empty array is returned, so callers that iterate over
    // it see no items.
    auto reply = list_items(state(), category, search);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json::array();
  }

  std::vector<std::string> titles(const std::string& category,
                                  const std::optional<std::string>& search) {
    std::vector<std::string> out;
    // item["title"] converts implicitly from the JSON value to std::string.
    for (const auto& item : listed(category, search)) out.push_back(item["title"]);
    return out;
  }

  test::TempHome home_;
  test::UnlockedAppState unlocked_{home_.app_data_dir()};
};

// Every statement reaches SQLite exactly as written, continuation blanks included.
TEST_F(ItemCommandsTest, StatementTextsAreExact) {
  // SQLITE_TRACE_STMT fires as each statement starts. sqlite3_sql gives the text it was prepared
  // from, with parameters still written as ?N, so indentation and placeholders are compared
  // exactly.
  std::vector<std::string> seen;
  sqlite3_trace_v2(
      db(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) {
        static_cast<std::vector<std::string>*>(context)->push_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
      },
      &seen);

  // The list and get selects share these two pieces but wrap them with different indentation: 20
  // spaces before the tail and 13 before FROM for the list, 16 and 9 for get.
  const std::string columns =
      "SELECT id, category, title, subtitle, issuer, level, holder, participants,\n";
  const std::string column_tail =
      "period_start, period_end, description, custom_data, created_at, updated_at\n";
  const std::string list_base =
      columns + blanks(20) + column_tail + blanks(13) + "FROM items WHERE category = ?1";
  // All text columns except the periods and timestamps are matched against the same bound pattern
  // ?2, and custom_data is matched as its raw JSON text.
  const std::string search_suffix =
      " AND (title LIKE ?2 OR subtitle LIKE ?2 OR issuer LIKE ?2 OR level LIKE ?2\n" + blanks(20) +
      "OR holder LIKE ?2 OR participants LIKE ?2 OR description LIKE ?2\n" + blanks(20) +
      "OR custom_data LIKE ?2)\n" + blanks(13) + "ORDER BY updated_at DESC";
  const std::string get =
      columns + blanks(16) + column_tail + blanks(9) + "FROM items WHERE id = ?1";
  // created_at and updated_at both take ?12, so a new item starts with equal timestamps.
  const std::string insert =
      "INSERT INTO items (category, title, subtitle, issuer, level, holder, participants,\n" +
      blanks(28) + "period_start, period_end, description, custom_data, created_at, updated_at)\n" +
      blanks(9) + "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)";
  const std::string update =
      "UPDATE items SET category=?1, title=?2, subtitle=?3, issuer=?4, level=?5,\n" + blanks(20) +
      "holder=?6, participants=?7, period_start=?8, period_end=?9, description=?10, "
      "custom_data=?11, updated_at=?12\n" +
      blanks(13) + "WHERE id=?13";

  // Each command runs once, in the order of the expected list; create comes first so the later
  // calls have an id.
  const std::int64_t id = create("photo", "a");
  ASSERT_TRUE(list_items(state(), "photo", std::nullopt));
  ASSERT_TRUE(list_items(state(), "photo", "a"));
  ASSERT_TRUE(get_item(state(), id));
  ASSERT_TRUE(update_item(state(), id, input_titled("photo", "b")));
  ASSERT_TRUE(delete_item(state(), id));
  // Tracing is switched off before the comparison, so nothing after the calls under test is
  // recorded into seen.
  sqlite3_trace_v2(db(), 0, nullptr, nullptr);

  // Only delete_item runs inside a transaction. It reads the stored file paths, deletes the file
  // rows and then deletes the item row, all between BEGIN IMMEDIATE and COMMIT. The unsearched
  // list ends with ORDER BY on the same line, while the searched one puts it on its own indented
  // line.
  const std::vector<std::string> expected = {
      insert,
      list_base + " ORDER BY updated_at DESC",
      list_base + search_suffix,
      get,
      update,
      "BEGIN IMMEDIATE",
      "SELECT stored_path FROM item_files WHERE item_id = ?1",
      "DELETE FROM item_files WHERE item_id = ?1",
      "DELETE FROM items WHERE id = ?1",
      "COMMIT",
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(ItemCommandsTest, CreateThenGetGivesTheStoredFields) {
  // The title has non-ASCII characters and quotes and the description has a newline, to show that
  // values are stored and read back unchanged.
  ItemInput input = input_titled("certificate", "奖状 \"一\"");
  input.subtitle = "s";
  input.issuer = "i";
  input.level = "l";
  input.holder = "h";
  input.participants = "p";
  input.period_start = "2020-01";
  input.period_end = "2021-02";
  input.description = "line1\nline2";
  input.custom_data = R"({"grade":"A"})";
  const std::int64_t id = create(input);

  auto item = get_item(state(), id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->id, id);
  EXPECT_EQ(item->category, "certificate");
  EXPECT_EQ(item->title, input.title);
  EXPECT_EQ(item->participants, "p");
  EXPECT_EQ(item->period_end, "2021-02");
  EXPECT_EQ(item->description, input.description);
  EXPECT_EQ(item->custom_data, input.custom_data);
  // The 19 characters match the "YYYY-MM-DD HH:MM:SS" shape that set_updated_at writes. On
  // creation created_at equals updated_at because both bind one value.
  EXPECT_EQ(item->created_at.size(), 19u) << item->created_at;
  EXPECT_EQ(item->created_at, item->updated_at);
}

TEST_F(ItemCommandsTest, InputWithoutCustomDataStoresTheEmptyText) {
  ItemInput input = input_titled("photo", "x");
  // An empty custom_data stays the empty text and is not replaced by "{}"; only values that are
  // not text read back as "{}".
  input.custom_data.clear();
  const std::int64_t id = create(input);
  const nlohmann::json items = listed("photo", std::nullopt);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["id"], id);
  EXPECT_EQ(items[0]["custom_data"], "");
}

TEST_F(ItemCommandsTest, GetOfUnknownIdHasNoRows) {
  // No item with id 999 is created here, so the lookup fails with the database layer's no-rows
  // text.
  auto item = get_item(state(), 999);
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error(), "Query returned no rows");
}

TEST_F(ItemCommandsTest, ListsNewestChangeFirstWithinTheCategory) {
  const std::int64_t old_one = create("photo", "old");
  const std::int64_t mid = create("photo", "mid");
  const std::int64_t newest = create("photo", "new");
  // An item in another category must not appear in the photo list.
  create("portfolio", "elsewhere");
  set_updated_at(old_one, "2020-01-01 00:00:00");
  set_updated_at(mid, "2021-01-01 00:00:00");
  set_updated_at(newest, "2022-01-01 00:00:00");

  EXPECT_EQ(titles("photo", std::nullopt), (std::vector<std::string>{"new", "mid", "old"}));
  // A category with no items gives an empty list rather than an error, whether or not it is a
  // known category.
  EXPECT_TRUE(titles("experience", std::nullopt).empty());
  EXPECT_TRUE(titles("no such category", std::nullopt).empty());

  // An update, even with unchanged values, moves the item to the top.
  ASSERT_TRUE(update_item(state(), old_one, input_titled("photo", "old")));
  // The update sets a fresh updated_at, which sorts above the fixed past timestamps.
  EXPECT_EQ(titles("photo", std::nullopt), (std::vector<std::string>{"old", "new", "mid"}));
}

TEST_F(ItemCommandsTest, SearchMatchesTheTextFieldsAndCustomData) {
  ItemInput a = input_titled("certificate", "Math Olympiad");
  a.custom_data = R"({"grade":"gold"})";
  ItemInput b = input_titled("certificate", "Piano");
  b.issuer = "数学 society";
  b.custom_data = R"({"score":"95%"})";
  ItemInput c = input_titled("certificate", "Chess");
  c.period_start = "math";  // periods are not searched
  // The underscore in this title is what "_Team" has to match, while "m_th" matches "Math" only
  // because "_" is a wildcard.
  ItemInput d = input_titled("certificate", "Swim_Team");
  create(a);
  create(b);
  create(c);
  create(d);
  ItemInput other = input_titled("photo", "math photo");
  create(other);

  // Items created in the same second can tie on updated_at, so the titles are sorted before
  // comparing to keep the check independent of list order.
  auto sorted = [&](const std::optional<std::string>& search) {
    auto found = titles("certificate", search);
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::vector<std::string> all = {"Chess", "Math Olympiad", "Piano", "Swim_Team"};
  struct Case {
    std::optional<std::string> search;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {std::nullopt, all},
      {"", all},
      {" \t\u3000\u00a0", all},  // blank after trimming
      {"%", all},
      {"MATH", {"Math Olympiad"}},  // LIKE ignores ASCII case
      {"\u3000math\u3000", {"Math Olympiad"}},
      {"\u2028 数学\u205f", {"Piano"}},
      {"grade", {"Math Olympiad"}},  // a custom field's key matches its JSON text
      {"\"gold\"", {"Math Olympiad"}},
      {"m_th", {"Math Olympiad"}},  // "_" is a LIKE wildcard
      {"95%", {"Piano"}},
      {"_Team", {"Swim_Team"}},
      {"nothing like it", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search.value_or("<none>"));
    EXPECT_EQ(sorted(c.search), c.titles);
  }
}

TEST_F(ItemCommandsTest, ListFailsWholeWhenOneRowDoesNotMap) {
  create("photo", "fine");
  // The raw insert stores NULL in subtitle, which the row mapper rejects. The well-formed row does
  // not save the list: the whole call fails with the mapper's error for index 3.
  ASSERT_TRUE(execute(db(),
                      "INSERT INTO items (category, title, subtitle, created_at, updated_at) "
                      "VALUES ('photo', 'bad', NULL, 'x', 'y')"));
  auto items = list_items(state(), "photo", std::nullopt);
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error(), "Invalid column type Null at index: 3, name: subtitle");
}

// The reply, written straight from the rows, is "[" then each item as get_item's record
// serializes, comma-separated, "]": with or without a search, for texts that need escaping and for
// custom_data that is not text (read as "{}").
TEST_F(ItemCommandsTest, ListReplyIsTheItemsAsSerializedRecords) {
  // The quote, newline, backslash and non-ASCII character in the title exercise escaping in the
  // reply.
  ItemInput quoted = input_titled("photo", "say \"hi\"\n\\ 奖");
  quoted.custom_data = R"({"k":"v"})";
  const std::int64_t first = create(quoted);
  // Timestamps one second apart fix the order as first, blob, third.
  set_updated_at(first, "2001-01-01 00:00:03");
  const std::int64_t blob = create("photo", "blob custom data");
  set_updated_at(blob, "2001-01-01 00:00:02");
  // The blob is written after creation, so the reply must render custom_data that is not text as
  // "{}".
  ASSERT_TRUE(execute(db(), "UPDATE items SET custom_data = x'00ff' WHERE id = ?1", {blob}));
  const std::int64_t third = create("photo", "third");
  set_updated_at(third, "2001-01-01 00:00:01");
  create("certificate", "elsewhere");
  // The expected reply is built from get_item plus serialize_item, so the test asserts that the
  // list writes exactly the bytes of each serialized record, joined by commas with no spaces.
  auto serialized = [&](std::initializer_list<std::int64_t> ids) {
    std::string out = "[";
    for (std::int64_t id : ids) {
      auto item = get_item(state(), id);
      EXPECT_TRUE(item) << item.error();
      // out starts as "[", so a size above 1 means an item has already been written and a comma
      // must come first.
      if (out.size() > 1) out += ',';
      if (item) serialize_item(*item, out);
    }
    return out + "]";
  };
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, serialized({first, blob, third})},
      {"奖", serialized({first})},
      {"nothing", "[]"},
  };
  for (const auto& [search, expected] : cases) {
    auto reply = list_items(state(), "photo", search);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, expected) << search.value_or("(no search)");
  }
  // Index 1 is the blob item, given the fixed order.
  EXPECT_EQ(listed("photo", std::nullopt)[1]["custom_data"], "{}");
}

TEST_F(ItemCommandsTest, UpdateReplacesEverythingButCreatedAt) {
  const std::int64_t id = create("photo", "before");
  // Backdating makes the update's new updated_at compare greater, and shows that created_at keeps
  // the old value.
  set_updated_at(id, "2001-02-03 04:05:06");
  ItemInput changed = input_titled("portfolio", "after");
  changed.holder = "me";
  // An empty custom_data checks that update stores the empty text too.
  changed.custom_data = "";
  ASSERT_TRUE(update_item(state(), id, changed));

  auto item = get_item(state(), id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->category, "portfolio");
  EXPECT_EQ(item->title, "after");
  EXPECT_EQ(item->holder, "me");
  EXPECT_EQ(item->custom_data, "");
  EXPECT_EQ(item->created_at, "2001-02-03 04:05:06");
  EXPECT_GT(item->updated_at, "2001-02-03 04:05:06");
  EXPECT_EQ(item->updated_at.size(), 19u);
  // Changing the category moves the item out of the photo list.
  EXPECT_TRUE(titles("photo", std::nullopt).empty());
}

TEST_F(ItemCommandsTest, UpdateOfUnknownIdChangesNothing) {
  const std::int64_t id = create("photo", "kept");
  auto before = get_item(state(), id);
  // Only one item exists in this test, so id + 1 matches no row. The update reports the not-found
  // text and leaves the existing item's title and updated_at unchanged.
  auto status = update_item(state(), id + 1, input_titled("photo", "other"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "未找到该条目");
  auto after = get_item(state(), id);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->title, "kept");
  EXPECT_EQ(after->updated_at, before->updated_at);
}

TEST_F(ItemCommandsTest, DeleteRemovesFilesRowsAndItemButNotTheFolder) {
  const std::int64_t id = create("photo", "with files");
  const std::int64_t other = create("photo", "other");
  // Files for an item sit in a folder named by its id under files_dir. Deleting the item must
  // remove the listed files but keep that folder.
  const fs::path folder = state().files_dir / std::to_string(id);
  fs::create_directories(folder);
  const fs::path kept_by_other = state().files_dir / "other.bin";
  const fs::path present = folder / "aaaaaaaaaaaa_a.txt";
  // gone is registered but never written, so deletion has to tolerate a stored path that no longer
  // exists.
  const fs::path gone = folder / "bbbbbbbbbbbb_b.txt";
  std::ofstream(present) << "a";
  // This file belongs to the other item and must survive the deletion.
  std::ofstream(kept_by_other) << "c";
  // `gone` was removed by hand: its row still names it.
  const char* insert =
      "INSERT INTO item_files (item_id, stored_path, file_name) VALUES (?1, ?2, 'n')";
  ASSERT_TRUE(execute(db(), insert, {id, gone.string()}));
  ASSERT_TRUE(execute(db(), insert, {id, present.string()}));
  ASSERT_TRUE(execute(db(), insert, {other, kept_by_other.string()}));

  ASSERT_TRUE(delete_item(state(), id));

  EXPECT_FALSE(fs::exists(present));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(kept_by_other));
  // Counts the remaining file rows with raw SQL, since no command here lists them.
  auto rows = query_row(db(), "SELECT count(*) FROM item_files WHERE item_id = ?1", {id},
                        [](sqlite3_stmt* s) { return column_int64(s, 0); });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, 0);
  auto item = get_item(state(), id);
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error(), "Query returned no rows");
  EXPECT_TRUE(get_item(state(), other));
}

// The rows go first, in one transaction: a deletion that fails leaves the record, its rows and
// its files as they were.
TEST_F(ItemCommandsTest, FailedDeletionKeepsTheRecordWithItsFiles) {
  // Each trigger aborts one of the two DELETE statements: the first fails on the item row after
  // the file rows were already deleted inside the transaction, and the second fails on the file
  // rows themselves.
  const char* refusals[] = {
      "CREATE TRIGGER refuse BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'refused'); END",
      "CREATE TRIGGER refuse BEFORE DELETE ON item_files BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END",
  };
  for (const char* refusal : refusals) {
    // Each pass creates a fresh item with its own folder, so the second trigger acts on rows the
    // first pass did not touch.
    const std::int64_t id = create("photo", "kept");
    const fs::path folder = state().files_dir / std::to_string(id);
    fs::create_directories(folder);
    const fs::path stored[] = {folder / "aaaaaaaaaaaa_a.txt", folder / "bbbbbbbbbbbb_b.txt"};
    for (const auto& path : stored) {
      std::ofstream(path) << "a";
      ASSERT_TRUE(execute(db(),
                          "INSERT INTO item_files (item_id, stored_path, file_name) "
                          "VALUES (?1, ?2, 'n')",
                          {id, path.string()}));
    }
    ASSERT_TRUE(execute_batch(db(), refusal));

    auto deleted = delete_item(state(), id);
    ASSERT_FALSE(deleted) << refusal;
    // The trigger's RAISE message comes back unchanged as the command's error text.
    EXPECT_EQ(deleted.error(), "refused");
    for (const auto& path : stored) EXPECT_TRUE(fs::exists(path)) << refusal << path;
    auto rows = query_row(db(), "SELECT count(*) FROM item_files WHERE item_id = ?1", {id},
                          [](sqlite3_stmt* s) { return column_int64(s, 0); });
    // If the count query fails, -1 is used so the mismatch shows up.
    EXPECT_EQ(rows.value_or(-1), 2) << refusal;
    EXPECT_TRUE(get_item(state(), id)) << refusal;

    // Once the refusal is gone the same call deletes everything; no transaction was left open.
    ASSERT_TRUE(execute_batch(db(), "DROP TRIGGER refuse"));
    ASSERT_TRUE(delete_item(state(), id));
    for (const auto& path : stored) EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(get_item(state(), id));
  }
}

// Deleting an id with no row succeeds, unlike update, which reports not found.
TEST_F(ItemCommandsTest, DeleteOfUnknownIdSucceeds) { EXPECT_TRUE(delete_item(state(), 12345)); }

TEST(ItemCommandsLocked, EveryCommandNeedsTheUnlockedData) {
  // A state built on nonexistent paths and an empty VaultRecord is never unlocked, so each command
  // must stop at the unlock check.
  AppState locked("/nonexistent", "/nonexistent/files", VaultRecord{});
  const ItemInput input = input_titled("photo", "t");
  // Both list forms are checked because they prepare different statements.
  EXPECT_EQ(list_items(locked, "photo", std::nullopt).error(), "应用未解锁");
  EXPECT_EQ(list_items(locked, "photo", "x").error(), "应用未解锁");
  EXPECT_EQ(get_item(locked, 1).error(), "应用未解锁");
  EXPECT_EQ(create_item(locked, input).error(), "应用未解锁");
  EXPECT_EQ(update_item(locked, 1, input).error(), "应用未解锁");
  EXPECT_EQ(delete_item(locked, 1).error(), "应用未解锁");
  // The lock is free again afterwards.
  EXPECT_TRUE(locked.db.lock());
}

}  // namespace
}  // namespace zk
