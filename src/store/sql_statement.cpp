/*
 * Wraps SQLite's C interface so that each failure becomes a Result carrying the database layer's
 * own error text. A Statement owns one prepared sqlite3_stmt and finalizes it when destroyed or
 * overwritten by a move. The expected order is prepare, then bind_all, then repeated step calls,
 * with the column readers used only after step returns true. The column readers are strict: they
 * reject any other storage class or invalid UTF-8 instead of converting. The execute helpers and
 * the query templates in the header follow this same path.
 */
#include "store/sql_statement.h"

#include <climits>
#include <string>

#include "common/utf8.h"

namespace zk {
namespace {

// A set error_len means a bad sequence of that many bytes sits inside the text; otherwise the text
// ends partway through a sequence. For example, valid_up_to 5 and error_len 2 give "invalid utf-8
// sequence of 2 bytes from index 5".
std::string describe_utf8_fault(const Utf8Fault& fault) {
  if (fault.error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*fault.error_len) + " bytes from index " +
           std::to_string(fault.valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
}

std::string invalid_column_type(sqlite3_stmt* stmt, int index, int type) {
  const char* name = sqlite3_column_name(stmt, index);
  std::string text = "Invalid column type ";
  text += storage_class_name(type);
  text += " at index: " + std::to_string(index) + ", name: ";
  // sqlite3_column_name can return null, and that case is written as an empty name.
  text += name != nullptr ? name : "";
  return text;
}

std::string errmsg(sqlite3* db) {
  std::string text = sqlite3_errmsg(db);
  // An extended result code keeps its primary code in the low byte, so masking with 0xff catches
  // every SQLITE_READONLY variant and puts the read-only prefix before SQLite's message.
  if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY) text.insert(0, kReadOnlyVaultText);
  return text;
}

}  // namespace

SqlParam optional_text(const std::optional<std::string>& value) {
  if (!value) return std::monostate{};
  return std::string_view(*value);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  // sqlite3_prepare_v2 takes an int length, so a longer view would overflow the cast.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return fail("string or blob too big");
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before finalizing, so it still describes the prepare failure.
    std::string text = errmsg(db);
    sqlite3_finalize(stmt);
    return fail(std::move(text));
  }
  // stmt is null when sql holds only blanks or comments, and step() treats that as finished.
  return Statement(db, stmt);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old statement is finalized before the other's is taken, and the source is left null so
    // its destructor's finalize does nothing.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::bind_result(int rc) {
  if (rc != SQLITE_OK) return fail(errmsg(db_));
  return {};
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return bind_result(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view only has to live for this call; the
  // 64-bit length avoids the int limit.
  return bind_result(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_null(int index) { return bind_result(sqlite3_bind_null(stmt_, index)); }

Status Statement::bind(int index, const SqlParam& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return bind_int64(index, *number);
  if (const auto* text = std::get_if<std::string_view>(&value)) return bind_text(index, *text);
  // Only std::monostate is left at this point, and it binds NULL.
  return bind_null(index);
}

Status Statement::bind_all(std::initializer_list<SqlParam> values) {
  int index = 1;
  for (const SqlParam& value : values) {
    // The first failing bind stops the loop, while earlier parameters stay bound.
    if (auto bound = bind(index++, value); !bound) return bound;
  }
  return {};
}

Result<bool> Statement::step() {
  // A statement with no SQL in it (only blanks or a comment) has nothing to run.
  if (stmt_ == nullptr) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any result other than ROW or DONE, such as busy or a constraint failure, becomes the
  // connection's message.
  return fail(errmsg(db_));
}

std::string_view storage_class_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      // SQLITE_NULL and any unknown code both read as "Null".
      return "Null";
  }
}

Result<std::int64_t> column_int64(sqlite3_stmt* stmt, int index) {
  const int type = sqlite3_column_type(stmt, index);
  // No coercion happens here, so a Real 1.0 or a Text "1" fails instead of reading as 1.
  if (type != SQLITE_INTEGER) return fail(invalid_column_type(stmt, index, type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
}

Result<bool> column_bool(sqlite3_stmt* stmt, int index) {
  auto value = column_int64(stmt, index);
  if (!value) return fail(value.error());
  return *value != 0;
}

Result<std::string_view> column_text_view(sqlite3_stmt* stmt, int index, bool& json_escapes) {
  // One look-up of the column instead of three. SQLite calls the value "unprotected" because
  // reading it takes no connection mutex; connections here are only ever used under
  // AppState's lock, one thread at a time.
  sqlite3_value* value = sqlite3_column_value(stmt, index);
  const int type = sqlite3_value_type(value);
  if (type != SQLITE_TEXT) return fail(invalid_column_type(stmt, index, type));
  // After the TEXT check, sqlite3_value_text returns the stored bytes; a null pointer is read as
  // an empty view.
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
  std::string_view text = data != nullptr ? std::string_view(data, size) : std::string_view();
  if (auto fault = find_utf8_fault(text, json_escapes)) {
    return fail("Conversion error from type Text at index: " + std::to_string(index) + ", " +
                describe_utf8_fault(*fault));
  }
  return text;
}

Result<std::string_view> column_text_view(sqlite3_stmt* stmt, int index) {
  bool json_escapes = false;
  return column_text_view(stmt, index, json_escapes);
}

Result<std::string> column_text(sqlite3_stmt* stmt, int index) {
  auto text = column_text_view(stmt, index);
  if (!text) return fail(text.error());
  return std::string(*text);
}

Result<std::optional<std::string>> column_optional_text(sqlite3_stmt* stmt, int index) {
  // NULL is checked before the strict read, so only NULL becomes nullopt and any other class still
  // fails.
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::optional<std::string>();
  auto text = column_text(stmt, index);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::int64_t>> column_optional_int64(sqlite3_stmt* stmt, int index) {
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto value = column_int64(stmt, index);
  if (!value) return fail(value.error());
  return std::optional<std::int64_t>(*value);
}

Status execute_batch(sqlite3* db, std::string_view sql) {
  while (!sql.empty()) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) return fail("string or blob too big");
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // tail points just past the statement that was prepared, which marks where the next iteration
    // begins.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    if (rc != SQLITE_OK) {
      std::string text = errmsg(db);
      sqlite3_finalize(raw);
      return fail(std::move(text));
    }
    if (raw != nullptr) {
      const int step = sqlite3_step(raw);
      // Each statement is stepped only once, so a statement that yields rows is not run any
      // further.
      if (step != SQLITE_ROW && step != SQLITE_DONE) {
        std::string text = errmsg(db);
        sqlite3_finalize(raw);
        return fail(std::move(text));
      }
      sqlite3_finalize(raw);
    }
    const auto consumed = tail != nullptr ? static_cast<std::size_t>(tail - sql.data()) : 0;
    // For example, with "A; B;" the first pass consumes "A;" and the second consumes the rest. The
    // loop stops when nothing is consumed or the end is reached.
    if (consumed == 0 || consumed >= sql.size()) break;
    sql.remove_prefix(consumed);
  }
  return {};
}

Result<std::int64_t> execute(sqlite3* db, std::string_view sql,
                             std::initializer_list<SqlParam> params) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_all(params); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // The Statement's destructor finalizes the query on this early return.
  if (*row) return fail(kExecuteReturnedResultsText);
  // sqlite3_changes64 reports the rows changed by the connection's most recent insert, update or
  // delete.
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

}  // namespace zk
