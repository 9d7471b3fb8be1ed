/*
 * Decodes, stores, lists and deletes custom-field definitions for the field manager's commands.
 * The `def` argument, an object or a six-element array, is decoded field by field through
 * decode_field, using the positions in kDefNames. serialize_custom_field_def writes the same six
 * keys back, with absent id and options as null. Rows come back through map_custom_field_row,
 * whose options text goes through parse_field_options. Saving either updates a row in place or
 * appends it after the category's highest position. Deleting removes the row and then rewrites the
 * custom_data of matching items, all on the connection the caller passes in.
 */
#include "store/custom_fields.h"

#include <array>
#include <limits>

#include "format/custom_values.h"
#include "format/item_record.h"
#include "format/json_describe.h"
#include "store/database.h"
#include "store/sql_statement.h"

namespace zk {
namespace {

using nlohmann::json;

// Definitions that share a position, such as several left at the column default 0, come back in id
// order.
constexpr std::string_view kListSql =
    "SELECT id, category, field_key, label, field_type, options FROM custom_field_defs\n"
    "             WHERE category = ?1 ORDER BY position, id";
// Matching on category as well as id means an id from another category changes no row, which
// save_custom_field reports as not found.
constexpr std::string_view kUpdateSql =
    "UPDATE custom_field_defs SET label=?1, field_type=?2, options=?3 WHERE id=?4 AND "
    "category=?5";
// COALESCE turns an empty category's NULL maximum into 0, so the first definition gets position 1.
constexpr std::string_view kNextPositionSql =
    "SELECT COALESCE(MAX(position), 0) FROM custom_field_defs WHERE category=?1";
constexpr std::string_view kInsertSql =
    "INSERT INTO custom_field_defs (category, field_key, label, field_type, options, position)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kDeleteSql = "DELETE FROM custom_field_defs WHERE id=?1 AND category=?2";
// ?2 is a LIKE pattern built from the key, so only items whose custom_data text contains the key
// are read back for rewriting.
constexpr std::string_view kCleanupQuerySql =
    "SELECT id, custom_data FROM items WHERE category=?1 AND custom_data LIKE ?2";
constexpr std::string_view kCleanupWriteSql = "UPDATE items SET custom_data=?1 WHERE id=?2";

// Matches the six entries of kDefNames and the six members of CustomFieldDef, in the same order.
constexpr std::size_t kDefFields = 6;

// ---- decoding the `def` argument ----

Result<std::string> decode_text(const json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get_ref<const std::string&>();
}

// A null gives an absent id (a definition still to be created). Unsigned values above the i64
// maximum are refused, e.g. 9223372036854775808 fails with "invalid value: integer
// `9223372036854775808`, expected i64". Floats and other types reach the last line.
Result<std::optional<std::int64_t>> decode_id(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + std::to_string(number) + "`, expected i64");
    }
    return static_cast<std::int64_t>(number);
  }
  return fail(invalid_type_text(value, "i64"));
}

// Null gives absent options, while an empty array gives an empty list. The first element that is
// not a string ends decoding with that element's error.
Result<std::optional<std::vector<std::string>>> decode_options(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<std::string> options;
  options.reserve(value.size());
  for (const json& element : value) {
    auto text = decode_text(element);
    if (!text) return fail(text.error());
    options.push_back(std::move(*text));
  }
  return options;
}

// Decodes one field by its position in CustomFieldDef order.
Status decode_field(std::size_t field, const json& value, CustomFieldDef& def) {
  // `field` must be below kDefFields: 0 is id, 5 is options, and 1 to 4 pick category, field_key,
  // label and field_type through texts[field - 1].
  if (field == 0) {
    auto id = decode_id(value);
    if (!id) return fail(id.error());
    def.id = *id;
    return {};
  }
  if (field == 5) {
    auto options = decode_options(value);
    if (!options) return fail(options.error());
    def.options = std::move(*options);
    return {};
  }
  auto text = decode_text(value);
  if (!text) return fail(text.error());
  std::array<std::string*, 4> texts = {&def.category, &def.field_key, &def.label, &def.field_type};
  *texts[field - 1] = std::move(*text);
  return {};
}

constexpr std::array<std::string_view, kDefFields> kDefNames = {"id",    "category",   "field_key",
                                                                "label", "field_type", "options"};

// ---- rows ----

Result<CustomFieldDef> map_custom_field_row(sqlite3_stmt* stmt) {
  // The options column is NULL-able and is read first. Malformed stored options never fail the
  // row; parse_field_options just yields absent for them.
  auto options = column_optional_text(stmt, 5);
  if (!options) return fail(options.error());
  auto id = column_int64(stmt, 0);
  if (!id) return fail(id.error());
  CustomFieldDef def;
  def.id = *id;
  std::array<std::string*, 4> texts = {&def.category, &def.field_key, &def.label, &def.field_type};
  for (int column = 1; column <= 4; ++column) {
    auto text = column_text(stmt, column);
    if (!text) return fail(text.error());
    *texts[column - 1] = std::move(*text);
  }
  def.options = parse_field_options(*options);
  return def;
}

struct CustomDataRow {
  std::int64_t item_id;
  std::string custom_data;
};

Result<CustomDataRow> map_custom_data_row(sqlite3_stmt* stmt) {
  auto id = column_int64(stmt, 0);
  if (!id) return fail(id.error());
  auto text = column_text(stmt, 1);
  if (!text) return fail(text.error());
  return CustomDataRow{*id, std::move(*text)};
}

// Absent options give no text, so the column is bound as NULL. For example, ["a","b"] becomes the
// text ["a","b"] and an empty list becomes [].
std::optional<std::string> options_text(const std::optional<std::vector<std::string>>& options) {
  if (!options) return std::nullopt;
  std::string out = "[";
  for (std::size_t i = 0; i < options->size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, (*options)[i]);
  }
  out += ']';
  return out;
}

// The statement must finish without producing a row. The result is the number of rows the
// statement changed.
Result<std::int64_t> run_change(Statement& stmt) {
  auto row = stmt.step();
  if (!row) return fail(row.error());
  if (*row) return fail(kExecuteReturnedResultsText);
  return static_cast<std::int64_t>(sqlite3_changes64(stmt.db()));
}

}  // namespace

Result<CustomFieldDef> deserialize_custom_field_def(const json& value) {
  CustomFieldDef def;
  if (value.is_object()) {
    // Members come sorted by key; keys that name no field are skipped.
    std::array<bool, kDefFields> present{};
    for (const auto& [key, member] : value.items()) {
      for (std::size_t f = 0; f < kDefFields; ++f) {
        if (key != kDefNames[f]) continue;
        if (auto decoded = decode_field(f, member, def); !decoded) return fail(decoded.error());
        present[f] = true;
        break;
      }
    }
    // id and options may be missing; the four texts are required, checked in field order.
    for (std::size_t f = 1; f <= 4; ++f) {
      if (!present[f]) return fail(missing_field_text(kDefNames[f]));
    }
    return def;
  }
  if (value.is_array()) {
    const std::size_t length = value.size();
    // A short array decodes the elements it has before failing: length 5 decodes elements 0 to 4,
    // then fails with "invalid length 5". A long array decodes all six, then fails on its length.
    for (std::size_t f = 0; f < kDefFields; ++f) {
      if (f >= length) {
        return fail(invalid_length_text(length, "struct CustomFieldDef with 6 elements"));
      }
      if (auto decoded = decode_field(f, value[f], def); !decoded) return fail(decoded.error());
    }
    if (length > kDefFields) {
      return fail(invalid_length_text(length, "fewer elements in array"));
    }
    return def;
  }
  // Strings, numbers, booleans and null are refused here.
  return fail(invalid_type_text(value, "struct CustomFieldDef"));
}

void serialize_custom_field_def(const CustomFieldDef& def, std::string& out) {
  out += "{\"id\":";
  // An absent id is written as null, which decode_id reads back as absent.
  out += def.id ? std::to_string(*def.id) : "null";
  out += ",\"category\":";
  append_json_string(out, def.category);
  out += ",\"field_key\":";
  append_json_string(out, def.field_key);
  out += ",\"label\":";
  append_json_string(out, def.label);
  out += ",\"field_type\":";
  append_json_string(out, def.field_type);
  out += ",\"options\":";
  auto options = options_text(def.options);
  out += options ? *options : "null";
  out += '}';
}

void serialize_custom_field_list(const std::vector<CustomFieldDef>& defs, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (i > 0) out += ',';
    serialize_custom_field_def(defs[i], out);
  }
  out += ']';
}

std::optional<std::vector<std::string>> parse_field_options(
    const std::optional<std::string>& text) {
  // Any stored text that does not parse, is not an array, or has a non-string element gives absent
  // rather than an error.
  if (!text) return std::nullopt;
  auto parsed = parse_stored_json(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> options;
  options.reserve(parsed->size());
  for (json& element : *parsed) {
    if (!element.is_string()) return std::nullopt;
    options.push_back(std::move(element.get_ref<std::string&>()));
  }
  return options;
}

Result<std::vector<CustomFieldDef>> list_custom_fields(sqlite3* db, const std::string& category) {
  return query_all(db, kListSql, {category}, map_custom_field_row);
}

Status save_custom_field(sqlite3* db, const CustomFieldDef& def) {
  const std::optional<std::string> options = options_text(def.options);

  if (def.id) {
    // Only label, type and options change; the key and the category of a stored definition
    // are fixed, so `category` merely selects the row and `field_key` is not looked at.
    auto changed = execute(
        db, kUpdateSql, {def.label, def.field_type, optional_text(options), *def.id, def.category});
    if (!changed) return fail(changed.error());
    if (*changed == 0) return fail(kCustomFieldNotFoundText);
    return {};
  }

  // A new definition goes after the current highest position: positions 1, 2 and 5 give the new
  // one 6. A field_key already used in the category makes the insert fail on the table's
  // UNIQUE(category, field_key).
  auto highest = query_row(db, kNextPositionSql, {def.category},
                           [](sqlite3_stmt* stmt) { return column_int64(stmt, 0); });
  if (!highest) return fail(highest.error());
  auto inserted = execute(db, kInsertSql,
                          {def.category, def.field_key, def.label, def.field_type,
                           optional_text(options), *highest + 1});
  if (!inserted) return fail(inserted.error());
  return {};
}

Status delete_custom_field(sqlite3* db, std::int64_t id, const std::string& category,
                           const std::string& field_key) {
  // The number of rows deleted is not checked, so an id that matches nothing still goes on to
  // clean the key's values from the items.
  if (auto deleted = execute(db, kDeleteSql, {id, category}); !deleted) {
    return fail(deleted.error());
  }

  // The key goes into the pattern unescaped, so "%" and "_" in it widen the selection; every
  // selected row is only rewritten in normal form, never losing a member but the key's own.
  std::string pattern = "%" + field_key + "%";
  auto rows = query_all(db, kCleanupQuerySql, {category, pattern}, map_custom_data_row);
  if (!rows) return fail(rows.error());

  // Prepared once and reused for every row; each row resets it and clears its old bindings before
  // binding new values.
  auto write = Statement::prepare(db, kCleanupWriteSql);
  if (!write) return fail(write.error());
  for (const CustomDataRow& row : *rows) {
    auto rewritten = remove_custom_value(row.custom_data, field_key);
    // A row for which remove_custom_value gives nothing is left unchanged.
    if (!rewritten) continue;
    sqlite3_reset(write->get());
    sqlite3_clear_bindings(write->get());
    // A row that fails to update keeps its old text; the others still get cleaned.
    if (!write->bind_all({*rewritten, row.item_id})) continue;
    (void)run_change(*write);
  }
  // Succeeds even if some rows could not be rewritten; only the delete, the query and the prepare
  // can fail the command.
  return {};
}

}  // namespace zk
