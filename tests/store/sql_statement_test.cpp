/*
 * Tests the statement helpers over an in-memory SQLite database: query_row, query_all, execute and
 * execute_batch, together with the column readers they call. Reads go through a callback that gets
 * the stepped statement, and every failure arrives as an error string. The column readers accept
 * only their own storage class, so a NULL, a real or a blob is never converted but reported with
 * its column index and selected name. Text is also checked as UTF-8, with the byte offset of the
 * first bad sequence. The fixture's table holds one row per storage class in column a, with a NULL
 * subtitle in row 4.
 */
#include "store/sql_statement.h"

#include <gtest/gtest.h>

#include <string>

#include "store/connection.h"

namespace zk {
namespace {

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database lives in memory only, so each test starts from the same five rows.
    sqlite3* raw = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    db_ = Connection(raw);
    // Column a has no declared type, so it keeps each value's own storage class: NULL, integer,
    // real, text and blob for ids 1 to 5.
    ASSERT_TRUE(execute_batch(db(),
                              "CREATE TABLE t (id INTEGER PRIMARY KEY, a, subtitle TEXT);"
                              "INSERT INTO t VALUES (1, NULL, 'x');"
                              "INSERT INTO t VALUES (2, 5, 'y');"
                              "INSERT INTO t VALUES (3, 2.5, 'z');"
                              "INSERT INTO t VALUES (4, 'text', NULL);"
                              "INSERT INTO t VALUES (5, x'00ff', 'w');"));
  }
  sqlite3* db() const { return db_.get(); }

  // Reads column `index` of the row with `id`, through `read`.
  template <class Read>
  auto read_row(std::int64_t id, std::string_view sql, Read read) {
    // The row id is bound as ?1, and the reader is called on the statement once query_row has
    // stepped to the row.
    return query_row(db(), sql, {id}, [&](sqlite3_stmt* stmt) { return read(stmt); });
  }

  Connection db_;
};

// column_text accepts only TEXT and column_int64 only INTEGER; a nullptr in a case means the read
// succeeds.
TEST_F(StatementTest, ReadersRefuseOtherStorageClassesWithTheLayersText) {
  struct Case {
    std::int64_t id;
    const char* text_error;     // reading column 1 as text
    const char* integer_error;  // reading column 1 as an integer
  };
  const Case cases[] = {
      {1, "Invalid column type Null at index: 1, name: a",
       "Invalid column type Null at index: 1, name: a"},
      {2, "Invalid column type Integer at index: 1, name: a", nullptr},
      {3, "Invalid column type Real at index: 1, name: a",
       "Invalid column type Real at index: 1, name: a"},
      {4, nullptr, "Invalid column type Text at index: 1, name: a"},
      {5, "Invalid column type Blob at index: 1, name: a",
       "Invalid column type Blob at index: 1, name: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto text = read_row(c.id, "SELECT id, a FROM t WHERE id = ?1",
                         [](sqlite3_stmt* s) { return column_text(s, 1); });
    auto number = read_row(c.id, "SELECT id, a FROM t WHERE id = ?1",
                           [](sqlite3_stmt* s) { return column_int64(s, 1); });
    // Success maps to an empty string, so one comparison checks both success and the exact error
    // text.
    EXPECT_EQ(text ? std::string() : text.error(), c.text_error ? c.text_error : "");
    EXPECT_EQ(number ? std::string() : number.error(), c.integer_error ? c.integer_error : "");
  }
}

// Row 4's subtitle is NULL, and the error gives index 2 and the column's name as the query selects
// it.
TEST_F(StatementTest, ErrorNamesTheColumnAsSelected) {
  auto text = read_row(4, "SELECT id, a, subtitle FROM t WHERE id = ?1",
                       [](sqlite3_stmt* s) { return column_text(s, 2); });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Invalid column type Null at index: 2, name: subtitle");
}

// The optional readers turn only NULL into an empty value; any other wrong class, such as real, is
// still an error.
TEST_F(StatementTest, OptionalReadersTakeNullButNotOtherClasses) {
  auto null_text = read_row(4, "SELECT subtitle FROM t WHERE id = ?1",
                            [](sqlite3_stmt* s) { return column_optional_text(s, 0); });
  ASSERT_TRUE(null_text);
  EXPECT_FALSE(null_text->has_value());
  auto real = read_row(3, "SELECT a FROM t WHERE id = ?1",
                       [](sqlite3_stmt* s) { return column_optional_int64(s, 0); });
  ASSERT_FALSE(real);
  EXPECT_EQ(real.error(), "Invalid column type Real at index: 0, name: a");
}

// Each error gives the byte offset where the bad sequence starts. For example, in the four-byte
// sequence followed by f4908080, the first four bytes pass, so the fault is reported at offset 4.
TEST_F(StatementTest, TextThatIsNotUtf8IsAConversionError) {
  struct Case {
    const char* literal;
    const char* error;
  };
  const Case cases[] = {
      {"'ok ' || char(20320)", nullptr},
      {"CAST(x'61ff62' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "1"},
      {"CAST(x'41e4bd' AS TEXT)",
       "Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from index 1"},
      {"CAST(x'e4bd41' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 2 bytes from index "
       "0"},
      // Surrogates and overlong forms fail at their second byte.
      {"CAST(x'eda080' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "0"},
      {"CAST(x'c0af' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "0"},
      {"CAST(x'f09f9880f4908080' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "4"},
      // Faults after runs that are read a word or a sequence at a time: ASCII, then CJK ("中文")
      // followed by a surrogate, an overlong form, a cut-off sequence and a bad third byte;
      // U+0800 and U+D7FF (leads E0 and ED) between CJK are fine.
      {"CAST(x'616263646566676869ff' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "9"},
      {"CAST(x'e4b8ade69687eda080e4b8ad' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "6"},
      {"CAST(x'e4b8ade69687e0808041' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index "
       "6"},
      {"CAST(x'e4b8ade69687e4b8' AS TEXT)",
       "Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from index 6"},
      {"CAST(x'e4b8ade69687e4b84141' AS TEXT)",
       "Conversion error from type Text at index: 0, invalid utf-8 sequence of 2 bytes from index "
       "6"},
      {"CAST(x'e4b8ade0a080ed9fbfe4b8ad' AS TEXT)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // The literal is selected on its own, without a table, so column 0 is the value under test.
    auto text = query_row(db(), std::string("SELECT ") + c.literal, {},
                          [](sqlite3_stmt* s) { return column_text(s, 0); });
    // A nullptr error means the bytes must read as valid text.
    if (c.error == nullptr) {
      ASSERT_TRUE(text) << text.error();
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), c.error);
    }
  }
}

// An empty result is an error of its own rather than a default value, while a failure to prepare
// passes SQLite's message through unchanged.
TEST_F(StatementTest, QueryRowWithoutRowsAndSqliteErrors) {
  auto none = read_row(99, "SELECT id FROM t WHERE id = ?1",
                       [](sqlite3_stmt* s) { return column_int64(s, 0); });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Query returned no rows");

  auto missing =
      query_row(db(), "SELECT nope FROM t", {}, [](sqlite3_stmt* s) { return column_int64(s, 0); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such column: nope");
}

// The quotes, newline and CJK character are bound as a parameter, never spliced into the SQL, so
// they come back unchanged.
TEST_F(StatementTest, BindsTextIntegerAndNullByPosition) {
  const std::string text = "a'b\"c\n你";
  std::optional<std::string> absent;
  // optional_text of an empty optional binds NULL, which typeof reports as "null"; execute returns
  // the number of changed rows, here 1.
  auto changed = execute(db(), "INSERT INTO t (id, a, subtitle) VALUES (?1, ?2, ?3)",
                         {std::int64_t{10}, text, optional_text(absent)});
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, 1);
  auto row = query_row(db(), "SELECT a, typeof(subtitle) FROM t WHERE id = ?1", {std::int64_t{10}},
                       [](sqlite3_stmt* s) -> Result<std::pair<std::string, std::string>> {
                         auto a = column_text(s, 0);
                         if (!a) return fail(a.error());
                         auto type = column_text(s, 1);
                         if (!type) return fail(type.error());
                         return std::pair{*a, *type};
                       });
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->first, text);
  EXPECT_EQ(row->second, "null");

  auto all = query_all(db(), "SELECT id FROM t ORDER BY id", {},
                       [](sqlite3_stmt* s) { return column_int64(s, 0); });
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 10}));
}

// Row 1's subtitle reads fine, but row 4's is NULL; the whole query then fails, with no partial
// list.
TEST_F(StatementTest, QueryAllStopsAtTheFirstBadRow) {
  auto all = query_all(db(), "SELECT subtitle FROM t ORDER BY id", {},
                       [](sqlite3_stmt* s) { return column_text(s, 0); });
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "Invalid column type Null at index: 0, name: subtitle");
}

// Statements run in order until one fails: the first insert stays, the third never runs, so
// exactly one id of 20 or more exists.
TEST_F(StatementTest, BatchStopsAtTheFailingStatementKeepingEarlierOnes) {
  auto status = execute_batch(db(),
                              "INSERT INTO t (id) VALUES (20);\n  INSERT INTO nowhere VALUES (1);"
                              " INSERT INTO t (id) VALUES (21);");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "no such table: nowhere");
  auto count = query_row(db(), "SELECT count(*) FROM t WHERE id >= 20", {},
                         [](sqlite3_stmt* s) { return column_int64(s, 0); });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
  // A statement that yields rows is fine in a batch but not through execute().
  EXPECT_TRUE(execute_batch(db(), "SELECT 1; -- trailing comment"));
  // execute refuses a statement that yields rows, while a batch may run one.
  auto rows = execute(db(), "SELECT 1");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), kExecuteReturnedResultsText);
}

}  // namespace
}  // namespace zk
