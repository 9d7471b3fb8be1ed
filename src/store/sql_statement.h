// Prepared statements over a raw sqlite3 connection, and strict column readers.
//
// Every error is the database layer's own text: SQLite's message (sqlite3_errmsg) for prepare,
// bind and step failures; "Invalid column type <Class> at index: <i>, name: <column>" when a
// value has the wrong storage class (Null, Integer, Real, Text, Blob); "Conversion error from
// type Text at index: <i>, <utf-8 fault>" for text that is not valid UTF-8; and "Query returned
// no rows" when a required single row is missing. A Statement is move-only and finalized when
// dropped; like the connection it belongs to, it is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace zk {

// A vault on a read-only disc or folder opens read-only; every change to it fails with this
// before the cause's text: of the database here, of the file system where an attachment is added.
inline constexpr std::string_view kReadOnlyVaultText = "数据目录是只读的，无法保存更改: ";

inline constexpr const char* kQueryReturnedNoRowsText = "Query returned no rows";
inline constexpr const char* kExecuteReturnedResultsText =
    "Execute returned results - did you mean to call query?";

// One positional parameter: NULL (std::monostate), an integer or a text.
using SqlParam = std::variant<std::monostate, std::int64_t, std::string_view>;

// An absent optional text binds as NULL.
SqlParam optional_text(const std::optional<std::string>& value);

class Statement {
 public:
  // Prepares the first statement of `sql`.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameter positions start at 1 (?1).
  Status bind_int64(int index, std::int64_t value);
  Status bind_text(int index, std::string_view value);
  Status bind_null(int index);
  Status bind(int index, const SqlParam& value);
  // Binds the values to ?1, ?2, ... in order.
  Status bind_all(std::initializer_list<SqlParam> values);

  // true when a row is ready to read, false when the statement has finished.
  Result<bool> step();

  sqlite3_stmt* get() const { return stmt_; }
  sqlite3* db() const { return db_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status bind_result(int rc);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// "Null", "Integer", "Real", "Text" or "Blob" for an SQLite storage class.
std::string_view storage_class_name(int sqlite_type);

// Column readers of the current row. Integers must have storage class INTEGER; texts must have
// storage class TEXT and be valid UTF-8. The optional forms read NULL as nullopt.
Result<std::int64_t> column_int64(sqlite3_stmt* stmt, int index);
Result<bool> column_bool(sqlite3_stmt* stmt, int index);
Result<std::string> column_text(sqlite3_stmt* stmt, int index);
// The same text in place: valid until the statement steps or the column is read another way.
Result<std::string_view> column_text_view(sqlite3_stmt* stmt, int index);
// The same, noting whether the text holds a byte that a JSON string escapes.
Result<std::string_view> column_text_view(sqlite3_stmt* stmt, int index, bool& json_escapes);
Result<std::optional<std::string>> column_optional_text(sqlite3_stmt* stmt, int index);
Result<std::optional<std::int64_t>> column_optional_int64(sqlite3_stmt* stmt, int index);

// Runs every statement of `sql` in turn, each prepared and stepped once; a row that a statement
// returns is not an error.
Status execute_batch(sqlite3* db, std::string_view sql);

// Prepares one statement, binds ?1.., steps it to completion and returns the changed row count.
// A statement that yields a row fails with kExecuteReturnedResultsText.
Result<std::int64_t> execute(sqlite3* db, std::string_view sql,
                             std::initializer_list<SqlParam> params = {});

// Runs a query and maps its first row with `map(sqlite3_stmt*) -> Result<T>`; further rows are
// ignored, no row at all fails with kQueryReturnedNoRowsText.
template <class Map>
auto query_row(sqlite3* db, std::string_view sql, std::initializer_list<SqlParam> params, Map&& map)
    -> std::invoke_result_t<Map&, sqlite3_stmt*> {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_all(params); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(kQueryReturnedNoRowsText);
  return map(stmt->get());
}

// Runs a query and maps every row; the first row that fails to map ends it with that error.
template <class Map>
auto query_all(sqlite3* db, std::string_view sql, std::initializer_list<SqlParam> params, Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, sqlite3_stmt*>::value_type>> {
  using Row = typename std::invoke_result_t<Map&, sqlite3_stmt*>::value_type;
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_all(params); !bound) return fail(bound.error());
  std::vector<Row> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return rows;
    auto mapped = map(stmt->get());
    if (!mapped) return fail(mapped.error());
    rows.push_back(std::move(*mapped));
  }
}

}  // namespace zk
