/*
 * Checks map_item_row on its own by mapping one row read from an in-memory table that stands in
 * for items. map_with replaces the table's only row before every mapping, so each case sees just
 * the values it set up. The tests cover column order, the fallback that turns custom_data that is
 * not text into "{}", and the error texts for a wrong storage class in every other column.
 */
#include "store/item_row.h"

#include <gtest/gtest.h>

#include <string>

#include "store/connection.h"
#include "store/sql_statement.h"

namespace zk {
namespace {

// ---- map_item_row ----

// A plain in-memory table named like `items` but without column affinities, so a test row can
// hold any storage class in any column.
class ItemRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    // ":memory:" gives each test its own private, empty database.
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    db_ = Connection(raw);
    ASSERT_TRUE(execute_batch(db_.get(),
                              "CREATE TABLE items (id, category, title, subtitle, issuer, level, "
                              "holder, participants, period_start, period_end, description, "
                              "custom_data, created_at, updated_at)"));
  }

  // Inserts a row of texts whose column `column` holds the SQL expression `value` instead, and
  // maps it.
  Result<Item> map_with(int column, const std::string& value) {
    // Column 0 gets the integer 7 and every other column the text "v" plus its index, so column 3
    // holds "v3". The chosen column instead takes value verbatim as SQL, and passing -1 replaces
    // nothing.
    std::string values;
    for (int i = 0; i < 14; ++i) {
      if (i > 0) values += ", ";
      if (i == column) {
        values += value;
      } else if (i == 0) {
        values += "7";
      } else {
        values += "'v" + std::to_string(i) + "'";
      }
    }
    // Emptying the table first keeps a single row in it, so SELECT * sees only the row just
    // inserted.
    EXPECT_TRUE(
        execute_batch(db_.get(), "DELETE FROM items; INSERT INTO items VALUES (" + values + ")"));
    return query_row(db_.get(), "SELECT * FROM items", {}, map_item_row);
  }

  Connection db_;
};

TEST_F(ItemRowTest, ReadsEveryColumnInFieldOrder) {
  auto item = map_with(-1, "");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->id, 7);
  EXPECT_EQ(item->category, "v1");
  EXPECT_EQ(item->subtitle, "v3");
  EXPECT_EQ(item->description, "v10");
  EXPECT_EQ(item->custom_data, "v11");
  EXPECT_EQ(item->created_at, "v12");
  EXPECT_EQ(item->updated_at, "v13");
}

TEST_F(ItemRowTest, CustomDataThatIsNotTextReadsAsEmptyObject) {
  struct Case {
    const char* value;
    const char* custom_data;
  };
  // Only text is kept as it is. NULL, numbers, a blob and text that is not valid UTF-8 all read as
  // "{}".
  const Case cases[] = {
      {"NULL", "{}"},
      {"5", "{}"},
      {"2.5", "{}"},
      {"x'7b7d'", "{}"},
      {"CAST(x'ff' AS TEXT)", "{}"},  // invalid UTF-8
      {"''", ""},                     // the empty text stays empty
      {"'{\"a\":\"b\"}'", "{\"a\":\"b\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto item = map_with(11, c.value);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->custom_data, c.custom_data);
  }
}

TEST_F(ItemRowTest, OtherColumnsFailWithTheDatabaseLayersText) {
  struct Case {
    int column;
    const char* value;
    const char* error;
  };
  // Every other column is strict: id must be an integer, even "7" stored as text fails, and the
  // rest must be text. Each error names the storage class found, the index and the column name.
  const Case cases[] = {
      {3, "NULL", "Invalid column type Null at index: 3, name: subtitle"},
      {0, "'7'", "Invalid column type Text at index: 0, name: id"},
      {1, "5", "Invalid column type Integer at index: 1, name: category"},
      {10, "2.5", "Invalid column type Real at index: 10, name: description"},
      {12, "x'00'", "Invalid column type Blob at index: 12, name: created_at"},
      {13, "NULL", "Invalid column type Null at index: 13, name: updated_at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto item = map_with(c.column, c.value);
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error(), c.error);
  }
  // Text that is not valid UTF-8 in an ordinary column fails with a conversion error rather than a
  // type error.
  auto broken = map_with(2, "CAST(x'ff' AS TEXT)");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Conversion error from type Text at index: 2"))
      << broken.error();
}

}  // namespace
}  // namespace zk
