// list_items over 10,000 items of one category, with and without a search (median of several
// runs), beside its floor: the same statement stepped directly through SQLCipher with no
// mapping and no JSON, on a connection whose page cache holds the table. Also the listing with
// SQLite's default page cache, which does not hold the table, for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/record_commands.h"
#include "bench/median_time.h"
#include "common/allocator_tuning.h"
#include "store/item_commands.h"
#include "store/sql_statement.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace {

constexpr int kItems = 10000;
constexpr int kRuns = 15;

// The statements as list_items runs them.
const std::string kColumns =
    "SELECT id, category, title, subtitle, issuer, level, holder, participants,\n"
    "                    period_start, period_end, description, custom_data, created_at, "
    "updated_at\n"
    "             FROM items WHERE category = ?1";
const std::string kSearch =
    " AND (title LIKE ?2 OR subtitle LIKE ?2 OR issuer LIKE ?2 OR level LIKE ?2\n"
    "                    OR holder LIKE ?2 OR participants LIKE ?2 OR description LIKE ?2\n"
    "                    OR custom_data LIKE ?2)\n"
    "             ORDER BY updated_at DESC";

void fill(sqlite3* db) {
  if (!zk::execute_batch(db, "BEGIN")) std::abort();
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    // One item in ten carries the searched word, in its title or in its custom data.
    const std::string title = (i % 20 == 0 ? "奖学金证书 " : "校园活动记录 ") + n;
    const std::string custom =
        i % 20 == 10 ? R"({"grade":"奖学金","room":")" + n + "\"}" : R"({"room":")" + n + "\"}";
    const std::string when =
        "2024-01-01 00:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 50);
    auto inserted = zk::execute(
        db,
        "INSERT INTO items (category, title, subtitle, issuer, level, holder, participants, "
        "period_start, period_end, description, custom_data, created_at, updated_at) VALUES "
        "('certificate', ?1, '副标题', '某某大学', '国家级', '本人', '张三、李四', '2023-09', "
        "'2024-06', ?2, ?3, ?4, ?4)",
        {title, "一段不太长的说明文字，记录这项荣誉的来历。第 " + n + " 条。", custom, when});
    if (!inserted) std::abort();
  }
  if (!zk::execute_batch(db, "COMMIT")) std::abort();
}

// Steps the statement and touches every column, as a lower bound for list_items.
std::size_t raw_query(sqlite3* db, const std::string& sql, const char* pattern) {
  auto stmt = zk::Statement::prepare(db, sql);
  if (!stmt) std::abort();
  if (!stmt->bind_text(1, "certificate")) std::abort();
  if (pattern != nullptr && !stmt->bind_text(2, pattern)) std::abort();
  std::size_t bytes = 0;
  while (stmt->step().value()) {
    bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt->get(), 0) & 1);
    for (int c = 1; c < 14; ++c) {
      sqlite3_column_text(stmt->get(), c);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), c));
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  zk::tune_allocator();
  // --json: the listing without a search and its floor, for the window benchmark.
  const bool json = argc > 1 && std::string(argv[1]) == "--json";
  zk::test::TempHome home;
  zk::test::UnlockedAppState unlocked(home.app_data_dir());
  fill(unlocked.raw_db());
  zk::AppState& state = unlocked.state();

  struct Variant {
    const char* name;
    std::optional<std::string> search;
    std::string sql;
    const char* pattern;
  };
  const Variant variants[] = {
      {"no search", std::nullopt, kColumns + " ORDER BY updated_at DESC", nullptr},
      {"search \"奖学金\"", "奖学金", kColumns + kSearch, "%奖学金%"},
  };
  if (!json)
    std::printf("list_items over %d items of one category (median of %d runs)\n", kItems, kRuns);
  for (const Variant& v : variants) {
    std::size_t reply_size = 0;
    // What the command does (the reply written straight from the rows), by turns with the
    // floor: the bare statement on a connection whose page cache already holds the table.
    raw_query(unlocked.raw_db(), v.sql, v.pattern);
    const auto figure = zk::bench::median_beside_floor(
        kRuns,
        [&] {
          auto reply = zk::list_items(state, "certificate", v.search);
          if (!reply) std::abort();
          reply_size = reply->size();
        },
        [&] { raw_query(unlocked.raw_db(), v.sql, v.pattern); });
    // The same listing with SQLite's default 2 MiB page cache, as connections had it before.
    if (!zk::execute_batch(unlocked.raw_db(), "PRAGMA cache_size = -2000")) std::abort();
    double small_cache = zk::bench::median_ms(kRuns, [&] {
      if (!zk::list_items(state, "certificate", v.search)) std::abort();
    });
    if (!zk::execute_batch(unlocked.raw_db(), "PRAGMA cache_size = -65536")) std::abort();
    if (json) {
      std::printf("{\"list_ms\":%.2f,\"floor_ms\":%.2f}\n", figure.ms, figure.floor_ms);
      return 0;
    }
    std::printf(
        "  %-16s list_items, to its JSON reply (%zu KB) %7.2f ms "
        "(%.2f x the floor, run by turns; with the default 2 MiB cache %7.2f ms, %.2f x)\n"
        "  %-16s floor: the bare statement, warm page cache %7.2f ms\n",
        v.name, reply_size / 1024, figure.ms, figure.ratio, small_cache,
        small_cache / figure.floor_ms, "", figure.floor_ms);
  }
  return 0;
}
