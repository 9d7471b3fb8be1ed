#include "store/item_commands.h"

#include "store/attachment_store.h"
#include "store/database.h"
#include "store/item_row.h"
#include "store/sql_statement.h"
#include "store/whitespace.h"

namespace zk {
namespace {

// The statements exactly as SQLite receives them; the blanks that start the continuation lines
// are part of the text.
constexpr std::string_view kListBaseSql =
    "SELECT id, category, title, subtitle, issuer, level, holder, participants,\n"
    "                    period_start, period_end, description, custom_data, created_at, "
    "updated_at\n"
    "             FROM items WHERE category = ?1";

constexpr std::string_view kListSearchSuffix =
    " AND (title LIKE ?2 OR subtitle LIKE ?2 OR issuer LIKE ?2 OR level LIKE ?2\n"
    "                    OR holder LIKE ?2 OR participants LIKE ?2 OR description LIKE ?2\n"
    "                    OR custom_data LIKE ?2)\n"
    "             ORDER BY updated_at DESC";

constexpr std::string_view kListPlainSuffix = " ORDER BY updated_at DESC";

constexpr std::string_view kGetItemSql =
    "SELECT id, category, title, subtitle, issuer, level, holder, participants,\n"
    "                period_start, period_end, description, custom_data, created_at, "
    "updated_at\n"
    "         FROM items WHERE id = ?1";

constexpr std::string_view kInsertItemSql =
    "INSERT INTO items (category, title, subtitle, issuer, level, holder, participants,\n"
    "                            period_start, period_end, description, custom_data, "
    "created_at, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)";

constexpr std::string_view kUpdateItemSql =
    "UPDATE items SET category=?1, title=?2, subtitle=?3, issuer=?4, level=?5,\n"
    "                    holder=?6, participants=?7, period_start=?8, period_end=?9, "
    "description=?10, custom_data=?11, updated_at=?12\n"
    "             WHERE id=?13";

constexpr std::string_view kDeleteItemSql = "DELETE FROM items WHERE id = ?1";
// IMMEDIATE takes the write lock at once, so the deletion cannot fail half-way for a lock.
constexpr std::string_view kBeginSql = "BEGIN IMMEDIATE";
constexpr std::string_view kCommitSql = "COMMIT";
constexpr std::string_view kRollbackSql = "ROLLBACK";

// Binds the eleven texts of `input` to ?1 .. ?11 and `now` to ?12.
Status bind_item_input(Statement& stmt, const ItemInput& input, const std::string& now) {
  int index = 1;
  for (const std::string* text : item_input_fields(input)) {
    if (auto bound = stmt.bind_text(index++, *text); !bound) return bound;
  }
  return stmt.bind_text(index, now);
}

// Steps a statement that yields no rows and gives the number of rows it changed.
Result<std::int64_t> run_change(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return fail(row.error());
  if (*row) return fail(kExecuteReturnedResultsText);
  return static_cast<std::int64_t>(sqlite3_changes64(stmt.db()));
}

}  // namespace

Result<std::string> list_items(sqlite3* db, const std::string& category,
                               const std::optional<std::string>& search) {
  std::string sql(kListBaseSql);
  std::string pattern;
  if (search) {
    // The pattern goes in unescaped: "%" and "_" typed in the box act as LIKE wildcards.
    pattern = "%";
    pattern += trim_unicode_white_space(*search);
    pattern += '%';
    sql += kListSearchSuffix;
  } else {
    sql += kListPlainSuffix;
  }

  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return fail(stmt.error());
  Status bound = search ? stmt->bind_all({category, pattern}) : stmt->bind_all({category});
  if (!bound) return fail(bound.error());
  // Each row goes from the statement into the reply as it is read: no copy of its texts.
  // Room for a long list at once (10,000 records are about 4 MB): grown by doubling from a small
  // start, the text was copied three times over. Room never written costs no memory.
  std::string out = "[";
  out.reserve(std::size_t{8} << 20);
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto item = view_item_row(stmt->get());
    if (!item) return fail(item.error());
    if (!first) out += ',';
    serialize_item(*item, out);
  }
  out += ']';
  return out;
}

Result<Item> get_item(sqlite3* db, std::int64_t id) {
  return query_row(db, kGetItemSql, {id}, map_item_row);
}

Result<std::int64_t> create_item(sqlite3* db, const ItemInput& input) {
  const std::string now = now_string();
  {
    auto stmt = Statement::prepare(db, kInsertItemSql);
    if (!stmt) return fail(stmt.error());
    if (auto bound = bind_item_input(*stmt, input, now); !bound) return fail(bound.error());
    if (auto changed = run_change(*stmt); !changed) return fail(changed.error());
  }
  // Read while the caller still holds the connection, so no other insert can come between.
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
}

Status update_item(sqlite3* db, std::int64_t id, const ItemInput& input) {
  const std::string now = now_string();
  auto stmt = Statement::prepare(db, kUpdateItemSql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = bind_item_input(*stmt, input, now); !bound) return fail(bound.error());
  if (auto bound = stmt->bind_int64(13, id); !bound) return fail(bound.error());
  auto changed = run_change(*stmt);
  if (!changed) return fail(changed.error());
  if (*changed == 0) return fail(kItemNotFoundText);
  return {};
}

Status delete_item(const DatabaseTurn& database, std::int64_t id) {
  std::vector<std::string> stored_paths;
  Status rows_deleted = database([&](sqlite3* db) -> Status {
    // The rows go together and before the files: when a deletion fails, the record keeps its
    // attachments whole. The paths are read inside the same transaction, so they are exactly
    // the files of the rows it deletes.
    if (auto begun = execute_batch(db, kBeginSql); !begun) return begun;
    Status deleted = [&]() -> Status {
      auto paths = collect_item_stored_paths(db, id);
      if (!paths) return fail(paths.error());
      stored_paths = std::move(*paths);
      if (auto rows = delete_item_file_rows(db, id); !rows) return rows;
      if (auto item = execute(db, kDeleteItemSql, {id}); !item) return fail(item.error());
      return execute_batch(db, kCommitSql);
    }();
    if (!deleted) (void)execute_batch(db, kRollbackSql);
    return deleted;
  });
  if (!rows_deleted) return rows_deleted;
  // Without the lock, as removing many large files can take a while. A file that is already
  // gone is fine; one that cannot be removed now is an orphan, and the next unlock removes it.
  remove_stored_files(stored_paths);
  return {};
}

}  // namespace zk
