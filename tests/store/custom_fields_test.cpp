/*
 * Tests the store for custom field definitions in two layers. The first checks the JSON forms on
 * their own: the deserializer accepts an object or a six-element array and reports exact error
 * texts, the serializer writes six keys in a fixed order, and parse_field_options accepts only one
 * JSON array of strings. The second runs the list, save and delete commands against a real
 * unlocked database through the CustomFieldsTest fixture. That fixture reads rows back with direct
 * SQL to check positions, stored options and rewritten item custom_data. A last test checks that
 * each command fails on a locked state.
 */
#include "store/custom_fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/record_commands.h"
#include "store/item_commands.h"
#include "store/sql_statement.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace zk {
namespace {

using nlohmann::json;

// ---- the JSON forms ----

json full_def() {
  // Every key is set, with a null id and two options, so each case below can change or remove one
  // key from a form that is otherwise accepted.
  return json{{"id", nullptr},   {"category", "photo"},    {"field_key", "place"},
              {"label", "地点"}, {"field_type", "select"}, {"options", {"a", "b"}}};
}

TEST(DeserializeCustomFieldDef, ObjectAndArrayForms) {
  struct Case {
    const char* name;
    json value;
    const char* error;  // nullptr: accepted
  };
  // Copies full_def and overwrites one key, so a case differs from the accepted form in exactly
  // that key.
  auto with = [](const char* key, json value) {
    json def = full_def();
    def[key] = std::move(value);
    return def;
  };
  // Copies full_def and erases the given keys, giving forms with one or more fields absent.
  auto without = [](std::initializer_list<const char*> keys) {
    json def = full_def();
    for (const char* key : keys) def.erase(key);
    return def;
  };
  // The array form lists the six fields in the object's key order: id, category, field_key, label,
  // field_type, options. The five- and seven-element copies test the length check on either side
  // of six.
  json six = json::array({nullptr, "photo", "place", "地点", "text", nullptr});
  json five = six;
  five.erase(5);
  json seven = six;
  seven.push_back("x");
  json six_bad_id = six;
  six_bad_id[0] = "1";
  // With both category and label missing, only category is reported, so the first missing field in
  // field order is the one named. An id one past the largest i64 is rejected as a value, not as a
  // type.
  const Case cases[] = {
      {"object", full_def(), nullptr},
      {"extra key", with("position", 3), nullptr},
      {"no id, no options", without({"id", "options"}), nullptr},
      {"no label", without({"label"}), "missing field `label`"},
      {"no category, no label", without({"category", "label"}), "missing field `category`"},
      {"no field_type", without({"field_type"}), "missing field `field_type`"},
      {"label 5", with("label", 5), "invalid type: integer `5`, expected a string"},
      {"category null", with("category", nullptr), "invalid type: null, expected a string"},
      {"id text", with("id", "5"), "invalid type: string \"5\", expected i64"},
      {"id float", with("id", 1.5), "invalid type: floating point `1.5`, expected i64"},
      {"id too big", with("id", 9223372036854775808ull),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"options text", with("options", "a"), "invalid type: string \"a\", expected a sequence"},
      {"options number", with("options", json::array({"a", 1})),
       "invalid type: integer `1`, expected a string"},
      {"array of six", six, nullptr},
      {"array of five", five, "invalid length 5, expected struct CustomFieldDef with 6 elements"},
      {"array of seven", seven, "invalid length 7, expected fewer elements in array"},
      {"array with text id", six_bad_id, "invalid type: string \"1\", expected i64"},
      {"empty array", json::array(),
       "invalid length 0, expected struct CustomFieldDef with 6 elements"},
      {"text", "x", "invalid type: string \"x\", expected struct CustomFieldDef"},
      {"null", nullptr, "invalid type: null, expected struct CustomFieldDef"},
  };
  // A wrong accept or reject ends the test at the ASSERT, before error() or the value is read on
  // the wrong kind of result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto def = deserialize_custom_field_def(c.value);
    if (c.error == nullptr) {
      ASSERT_TRUE(def) << def.error();
    } else {
      ASSERT_FALSE(def);
      EXPECT_EQ(def.error(), c.error);
    }
  }
}

// A negative id is kept as it is, and array elements map by position, so the sixth element fills
// options.
TEST(DeserializeCustomFieldDef, ReadsTheValues) {
  json value = full_def();
  value["id"] = -4;
  auto def = deserialize_custom_field_def(value);
  ASSERT_TRUE(def) << def.error();
  EXPECT_EQ(def->id, -4);
  EXPECT_EQ(def->category, "photo");
  EXPECT_EQ(def->field_key, "place");
  EXPECT_EQ(def->label, "地点");
  EXPECT_EQ(def->field_type, "select");
  EXPECT_EQ(def->options, (std::vector<std::string>{"a", "b"}));

  auto from_array = deserialize_custom_field_def(json::array({7, "c", "k", "l", "t", {"x"}}));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->id, 7);
  EXPECT_EQ(from_array->field_type, "t");
  EXPECT_EQ(from_array->options, (std::vector<std::string>{"x"}));
}

// Quotes and backslashes in label and options are escaped, non-ASCII text is written as it is, and
// empty optionals become JSON null.
TEST(SerializeCustomFieldDef, WritesTheSixKeysInOrder) {
  std::string out;
  serialize_custom_field_def({3, "photo", "k", "标签 \"x\"", "select", {{"a", "b\\"}}}, out);
  EXPECT_EQ(out, R"({"id":3,"category":"photo","field_key":"k","label":"标签 \"x\"",)"
                 R"("field_type":"select","options":["a","b\\"]})");
  out.clear();
  // The list form wraps each definition in a compact JSON array with no spaces between members.
  serialize_custom_field_list({{std::nullopt, "c", "k", "l", "text", std::nullopt}}, out);
  EXPECT_EQ(out, R"([{"id":null,"category":"c","field_key":"k","label":"l","field_type":"text",)"
                 R"("options":null}])");
}

TEST(ParseFieldOptions, AcceptsOnlyAnArrayOfStrings) {
  using Options = std::optional<std::vector<std::string>>;
  struct Case {
    std::optional<std::string> text;
    Options options;
  };
  // JSON whitespace around the array is allowed and escapes are decoded. Anything that is not
  // exactly one array of strings gives nullopt rather than an error: empty text, trailing text, an
  // unclosed array, non-string elements or bytes before the bracket.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"[]", std::vector<std::string>{}},
      {" \n[\"a\",\"b\"]\t\r ", std::vector<std::string>{"a", "b"}},
      {R"(["\u00e9\n"])", std::vector<std::string>{"é\n"}},
      {"word", std::nullopt},
      {"", std::nullopt},
      {"[1]", std::nullopt},
      {R"(["a",null])", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
      {R"("a")", std::nullopt},
      {R"(["a"] x)", std::nullopt},
      {R"(["a")", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
  };
  for (const Case& c : cases) {
    // An absent text is traced under a placeholder name because the optional holds no string.
    SCOPED_TRACE(c.text.value_or("<NULL>"));
    EXPECT_EQ(parse_field_options(c.text), c.options);
  }
}

// ---- the commands ----

CustomFieldDef new_def(std::string category, std::string key,
                       std::optional<std::vector<std::string>> options = std::nullopt) {
  // Each new definition has a null id, so saving it inserts a row. The label is derived from the
  // key, e.g. key "k" gives "label k", and the type is text.
  std::string label = "label " + key;
  return {std::nullopt, std::move(category), std::move(key), std::move(label),
          "text",       std::move(options)};
}

// Each test gets a fresh temporary home and an unlocked state. The helpers read the raw connection
// directly to see what the commands wrote.
class CustomFieldsTest : public ::testing::Test {
 protected:
  AppState& state() { return unlocked_.state(); }
  sqlite3* db() { return unlocked_.raw_db(); }

  // Fails the test on an error but still returns an empty list, so callers can go on checking.
  std::vector<CustomFieldDef> list(const std::string& category) {
    auto defs = list_custom_fields(state(), category);
    EXPECT_TRUE(defs) << defs.error();
    return defs.value_or(std::vector<CustomFieldDef>{});
  }
  std::vector<std::string> keys(const std::string& category) {
    std::vector<std::string> out;
    for (const auto& def : list(category)) out.push_back(def.field_key);
    return out;
  }
  // Reads the position column, which listed definitions do not expose, and returns -1 on failure.
  // It looks up by field_key alone, so it is used only where the key appears in one category.
  std::int64_t position_of(const std::string& key) {
    auto position = query_row(db(), "SELECT position FROM custom_field_defs WHERE field_key = ?1",
                              {key}, [](sqlite3_stmt* s) { return column_int64(s, 0); });
    EXPECT_TRUE(position) << position.error();
    return position.value_or(-1);
  }
  void save(const CustomFieldDef& def) {
    auto saved = save_custom_field(state(), def);
    ASSERT_TRUE(saved) << saved.error();
  }

  // An item row whose custom_data is the SQL expression `custom_data`; returns its id.
  std::int64_t item_with(const std::string& category, const std::string& custom_data) {
    // Fixed timestamps let a test tell whether a command touched updated_at. The data is pasted
    // into the SQL so a case can store NULL, non-JSON or broken text as it is.
    auto inserted =
        execute(db(),
                "INSERT INTO items (category, title, custom_data, created_at, updated_at) "
                "VALUES (?1, 't', " +
                    custom_data + ", '2000-01-01 00:00:00', '2000-01-01 00:00:00')",
                {category});
    EXPECT_TRUE(inserted) << inserted.error();
    return sqlite3_last_insert_rowid(db());
  }
  // Returns nullopt both for a SQL NULL and for a failed read; a failed read is also reported as a
  // test failure.
  std::optional<std::string> custom_data_of(std::int64_t id) {
    auto text = query_row(db(), "SELECT custom_data FROM items WHERE id = ?1", {id},
                          [](sqlite3_stmt* s) { return column_optional_text(s, 0); });
    EXPECT_TRUE(text) << text.error();
    return text.value_or(std::nullopt);
  }
  std::string updated_at_of(std::int64_t id) {
    auto text = query_row(db(), "SELECT updated_at FROM items WHERE id = ?1", {id},
                          [](sqlite3_stmt* s) { return column_text(s, 0); });
    return text.value_or("");
  }
  std::int64_t id_of(const std::string& category, const std::string& key) {
    for (const auto& def : list(category)) {
      // Returns the id of the listed definition with that key; when none matches it fails the test
      // and returns -1.
      if (def.field_key == key) return *def.id;
    }
    ADD_FAILURE() << "no definition " << key;
    return -1;
  }

  test::TempHome home_;
  // home_ is declared before unlocked_, so the temporary folder exists when unlocked_ is built
  // from it.
  test::UnlockedAppState unlocked_{home_.app_data_dir()};
};

// Records, in order, the text of every statement the three commands prepare, through the SQLite
// trace hook. The trace is switched off before the fixture's own checks so those are not recorded.
TEST_F(CustomFieldsTest, StatementTextsAreExact) {
  const std::int64_t item = item_with("photo", R"('{"k":"v"}')");
  std::vector<std::string> seen;
  // The callback receives the context pointer and the prepared statement, and returns 0 as
  // sqlite3_trace_v2 requires.
  sqlite3_trace_v2(
      db(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) {
        static_cast<std::vector<std::string>*>(context)->push_back(
            sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
      },
      &seen);
  save(new_def("photo", "k"));
  const std::int64_t id = id_of("photo", "k");
  save({id, "photo", "k", "l", "text", std::nullopt});
  ASSERT_TRUE(delete_custom_field(state(), id, "photo", "k"));
  sqlite3_trace_v2(db(), 0, nullptr, nullptr);

  const std::string list =
      "SELECT id, category, field_key, label, field_type, options FROM custom_field_defs\n" +
      std::string(13, ' ') + "WHERE category = ?1 ORDER BY position, id";
  // Expected order: an insert first reads the category's highest position; then come id_of's
  // listing and an update that sets only label, type and options. Delete then removes the row,
  // selects matching items and rewrites the one item. The 13 spaces are indentation kept inside
  // the multi-line statement texts.
  const std::vector<std::string> expected = {
      "SELECT COALESCE(MAX(position), 0) FROM custom_field_defs WHERE category=?1",
      "INSERT INTO custom_field_defs (category, field_key, label, field_type, options, "
      "position)\n" +
          std::string(13, ' ') + "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      list,
      "UPDATE custom_field_defs SET label=?1, field_type=?2, options=?3 WHERE id=?4 AND "
      "category=?5",
      "DELETE FROM custom_field_defs WHERE id=?1 AND category=?2",
      "SELECT id, custom_data FROM items WHERE category=?1 AND custom_data LIKE ?2",
      "UPDATE items SET custom_data=?1 WHERE id=?2",
  };
  EXPECT_EQ(seen, expected);
  // The item held only key k, so the rewrite leaves an empty object.
  EXPECT_EQ(custom_data_of(item), "{}");
}

TEST_F(CustomFieldsTest, EmptyAndUnknownCategoriesListNothing) {
  EXPECT_TRUE(list("photo").empty());
  EXPECT_TRUE(list("no such category").empty());
}

// Positions start at 1 and count per category from the current maximum. After first is deleted the
// maximum is still 2, so third gets 3, not 2.
TEST_F(CustomFieldsTest, NewDefinitionsGoToTheEndAndPositionsAreNeverReused) {
  save(new_def("photo", "first", std::vector<std::string>{"x", "y \"z\""}));
  save(new_def("photo", "second"));
  save(new_def("portfolio", "elsewhere"));
  EXPECT_EQ(position_of("first"), 1);
  EXPECT_EQ(position_of("second"), 2);
  EXPECT_EQ(position_of("elsewhere"), 1);

  auto defs = list("photo");
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_TRUE(defs[0].id.has_value());
  EXPECT_EQ(defs[0].label, "label first");
  EXPECT_EQ(defs[0].field_type, "text");
  EXPECT_EQ(defs[0].options, (std::vector<std::string>{"x", "y \"z\""}));
  EXPECT_EQ(defs[1].options, std::nullopt);
  auto stored = query_row(db(), "SELECT options FROM custom_field_defs WHERE field_key='first'", {},
                          [](sqlite3_stmt* s) { return column_text(s, 0); });
  // Options are stored as compact JSON text, with inner quotes escaped.
  EXPECT_EQ(stored.value_or(""), R"(["x","y \"z\""])");

  ASSERT_TRUE(delete_custom_field(state(), id_of("photo", "first"), "photo", "first"));
  save(new_def("photo", "third"));
  EXPECT_EQ(position_of("third"), 3);
  EXPECT_EQ(keys("photo"), (std::vector<std::string>{"second", "third"}));
}

// Setting a and c to 5 leaves b at 2, so b lists first. The tie between a and c is broken by id,
// and a was inserted first.
TEST_F(CustomFieldsTest, EqualPositionsListInIdOrder) {
  save(new_def("photo", "a"));
  save(new_def("photo", "b"));
  save(new_def("photo", "c"));
  ASSERT_TRUE(execute(db(), "UPDATE custom_field_defs SET position = 5 WHERE field_key != 'b'"));
  EXPECT_EQ(keys("photo"), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(CustomFieldsTest, StoredOptionsThatAreNotAnArrayOfStringsListAsNull) {
  struct Case {
    const char* stored;  // SQL expression
    std::optional<std::vector<std::string>> options;
  };
  // Stored text is parsed like parse_field_options: spaces around the array are allowed, while
  // NULL, plain words and non-string elements all list as nullopt instead of failing.
  const Case cases[] = {
      {"'[]'", std::vector<std::string>{}},
      {"' [\"a\"] '", std::vector<std::string>{"a"}},
      {"NULL", std::nullopt},
      {"'word'", std::nullopt},
      {"'[1]'", std::nullopt},
  };
  save(new_def("photo", "k"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The expression is pasted into the SQL, so NULL stores a real NULL rather than text.
    ASSERT_TRUE(
        execute_batch(db(), std::string("UPDATE custom_field_defs SET options = ") + c.stored));
    auto defs = list("photo");
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].options, c.options);
  }
}

// A blob in the options column cannot be read as text, so the whole listing fails with the
// column-type message naming index 5, rather than skipping that row.
TEST_F(CustomFieldsTest, UnreadableRowFailsTheWholeList) {
  save(new_def("photo", "fine"));
  save(new_def("photo", "bad"));
  ASSERT_TRUE(execute_batch(db(),
                            "UPDATE custom_field_defs SET options = x'00' "
                            "WHERE field_key = 'bad'"));
  auto defs = list_custom_fields(state(), "photo");
  ASSERT_FALSE(defs);
  EXPECT_EQ(defs.error(), "Invalid column type Blob at index: 5, name: options");
}

// An update with an id changes label, type and options; the field_key in the input is ignored.
TEST_F(CustomFieldsTest, UpdateChangesLabelTypeAndOptionsOnly) {
  save(new_def("photo", "k", std::vector<std::string>{"a"}));
  const std::int64_t id = id_of("photo", "k");

  CustomFieldDef changed{id, "photo", "renamed", "新标签", "select", std::nullopt};
  save(changed);
  auto defs = list("photo");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].field_key, "k");  // the key never changes
  EXPECT_EQ(defs[0].label, "新标签");
  EXPECT_EQ(defs[0].field_type, "select");
  EXPECT_EQ(defs[0].options, std::nullopt);  // saved without options: stored NULL
  auto stored = query_row(db(), "SELECT options IS NULL FROM custom_field_defs", {},
                          [](sqlite3_stmt* s) { return column_int64(s, 0); });
  EXPECT_EQ(stored.value_or(0), 1);
}

// The update matches on both id and category. A right id in another category and an unknown id
// give the same not-found error and change nothing.
TEST_F(CustomFieldsTest, UpdateOutsideItsCategoryIsNotFound) {
  save(new_def("photo", "k"));
  const std::int64_t id = id_of("photo", "k");
  for (CustomFieldDef def : {CustomFieldDef{id, "portfolio", "k", "x", "x", std::nullopt},
                             CustomFieldDef{id + 100, "photo", "k", "x", "x", std::nullopt}}) {
    auto saved = save_custom_field(state(), def);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "未找到自定义字段");
  }
  auto defs = list("photo");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].label, "label k");
  EXPECT_TRUE(list("portfolio").empty());
}

// Keys are unique per category. The second insert fails with SQLite's own constraint text, while
// the same key in another category is accepted.
TEST_F(CustomFieldsTest, DuplicateKeyInACategoryFailsWithSqlitesText) {
  save(new_def("photo", "k"));
  auto again = save_custom_field(state(), new_def("photo", "k"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            "UNIQUE constraint failed: custom_field_defs.category, custom_field_defs.field_key");
  EXPECT_EQ(list("photo").size(), 1u);
  save(new_def("portfolio", "k"));
  EXPECT_EQ(list("portfolio").size(), 1u);
}

// Delete selects the category's items whose custom_data text matches the key by LIKE. It rewrites
// each selected object as compact JSON with sorted keys and that member removed. Arrays, strings,
// broken JSON and NULL end up as they were, other categories are not touched, and updated_at keeps
// its value.
TEST_F(CustomFieldsTest, DeleteCleansTheCategorysItems) {
  save(new_def("photo", "k"));
  const std::int64_t id = id_of("photo", "k");
  const std::int64_t ordered = item_with("photo", R"('{"b":"2","k":"gone","a":"1"}')");
  // "k" only in a value: selected by the pattern, and rewritten though nothing is removed.
  const std::int64_t spaced = item_with("photo", R"('{ "b" : "kind", "a":"1" }')");
  // A JSON array or string that holds k is selected, but it ends up unchanged because it has no
  // member to remove.
  const std::int64_t array = item_with("photo", R"('["k"]')");
  const std::int64_t text = item_with("photo", R"('"k"')");
  const std::int64_t broken = item_with("photo", R"('{"k": ')");
  const std::int64_t null = item_with("photo", "NULL");
  const std::int64_t other_category = item_with("portfolio", R"('{"k":"stays", "z":"1"}')");
  // This item holds no k anywhere, so it is not selected and keeps its original spacing.
  const std::int64_t untouched = item_with("photo", R"('{ "z" : "no value here" }')");

  ASSERT_TRUE(delete_custom_field(state(), id, "photo", "k"));

  EXPECT_TRUE(list("photo").empty());
  EXPECT_EQ(custom_data_of(ordered), R"({"a":"1","b":"2"})");
  EXPECT_EQ(custom_data_of(spaced), R"({"a":"1","b":"kind"})");
  EXPECT_EQ(custom_data_of(array), R"(["k"])");
  EXPECT_EQ(custom_data_of(text), R"("k")");
  EXPECT_EQ(custom_data_of(broken), R"({"k": )");
  EXPECT_EQ(custom_data_of(null), std::nullopt);
  EXPECT_EQ(custom_data_of(other_category), R"({"k":"stays", "z":"1"})");
  EXPECT_EQ(custom_data_of(untouched), R"({ "z" : "no value here" })");
  EXPECT_EQ(updated_at_of(ordered), "2000-01-01 00:00:00");
}

TEST_F(CustomFieldsTest, DeleteKeyActsAsALikePattern) {
  // "_" matches any one character, so the item holding only "axb" is selected too: it is
  // rewritten in normal form and keeps every member.
  const std::int64_t similar = item_with("photo", R"('{"z":"1", "axb":"2"}')");
  const std::int64_t exact = item_with("photo", R"('{"a_b":"1", "c":"2"}')");
  const std::int64_t upper = item_with("photo", R"('{"A_B":"1"}')");  // LIKE ignores ASCII case
  ASSERT_TRUE(delete_custom_field(state(), 999, "photo", "a_b"));     // no definition matched
  EXPECT_EQ(custom_data_of(similar), R"({"axb":"2","z":"1"})");
  // Only the exact member a_b is removed. The upper-case item, though selected, keeps its key
  // because the removal compares keys exactly.
  EXPECT_EQ(custom_data_of(exact), R"({"c":"2"})");
  EXPECT_EQ(custom_data_of(upper), R"({"A_B":"1"})");
}

// An empty key makes the pattern match every non-NULL text. Every object is rewritten sorted and
// compact, losing its empty-string member, while an empty text is not JSON and stays empty.
TEST_F(CustomFieldsTest, DeleteWithEmptyKeyRewritesEveryItemWithCustomData) {
  const std::int64_t with_empty = item_with("photo", R"('{"":"x", "b":"1", "a":"2"}')");
  const std::int64_t plain = item_with("photo", R"('{ "a" : "1" }')");
  const std::int64_t empty_text = item_with("photo", "''");
  const std::int64_t null = item_with("photo", "NULL");
  ASSERT_TRUE(delete_custom_field(state(), 1, "photo", ""));
  EXPECT_EQ(custom_data_of(with_empty), R"({"a":"2","b":"1"})");
  EXPECT_EQ(custom_data_of(plain), R"({"a":"1"})");
  EXPECT_EQ(custom_data_of(empty_text), "");
  EXPECT_EQ(custom_data_of(null), std::nullopt);
}

TEST_F(CustomFieldsTest, DeleteKeepsItemsTheFrontEndWrote) {
  // Through the item commands, as the front end stores them.
  save(new_def("experience", "role"));
  ItemInput input;
  input.category = "experience";
  input.title = "Intern";
  input.custom_data = R"({"role":"dev","team":"核心"})";
  // create_item stores the text the front end sent. The delete below keeps the other member, and
  // its non-ASCII value, intact.
  auto id = create_item(state(), input);
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(delete_custom_field(state(), id_of("experience", "role"), "experience", "role"));
  auto item = get_item(state(), *id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->custom_data, R"({"team":"核心"})");
}

// A state built without unlocked data gives the same not-unlocked message from each of the three
// commands.
TEST(CustomFieldsLocked, EveryCommandNeedsTheUnlockedData) {
  AppState locked("/nonexistent", "/nonexistent/files", VaultRecord{});
  EXPECT_EQ(list_custom_fields(locked, "photo").error(), "应用未解锁");
  EXPECT_EQ(save_custom_field(locked, new_def("photo", "k")).error(), "应用未解锁");
  EXPECT_EQ(delete_custom_field(locked, 1, "photo", "k").error(), "应用未解锁");
}

}  // namespace
}  // namespace zk
