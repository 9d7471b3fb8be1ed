/*
 * Tests ArgumentReader, which reads a command's named arguments out of a JSON object text and a
 * map of binary payloads. A table of cases runs each lookup kind (text, integer, optional text or
 * byte list) and compares either the decoded value or the whole failure text: the cause wrapped by
 * invalid_args_text with the key and command. Separate tests cover payloads carried in binary,
 * text that is not JSON, numbers too large to parse, syntax faults near byte lists, a large list
 * beside other members, and whole JSON values.
 */
#include "format/argument_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "support/byte_arrays.h"

namespace zk::app {
namespace {

// A call's arguments as the dispatcher hands them to the reader.
struct Arguments {
  // An empty object by default, so a request with nothing set has no keys at all.
  std::string args_json = "{}";
  // Payloads keyed by argument name. A lookup that takes one removes it from this map, as
  // TakesBytesCarriedInBinaryAndMovesThemOut shows.
  BinaryArgs binary_args;
};

// Picks which reader method a case calls, and so which alternative of Expected it fills.
enum class Kind { kText, kInteger, kOptionalText, kBytes };

using Expected = std::variant<std::string, std::int64_t, std::optional<std::string>, Bytes>;

struct Case {
  const char* name;
  Kind kind;
  const char* args;
  const char* key;
  // Either the decoded value or, when `error` is set, the cause after the reader's frame.
  Expected value;
  // Null means the lookup must succeed. The text "<missing>" is replaced by missing(key) in the
  // test body; any other text is the expected cause as it stands.
  const char* error = nullptr;
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name << ": " << c.args; }

constexpr const char* kCommand = "some_command";

using test::contents;

// Builds the cause for an absent key; for example, missing("id") gives "command some_command
// missing required key id".
std::string missing(const char* key) {
  return std::string("command ") + kCommand + " missing required key " + key;
}

// Runs one lookup and renders the outcome: the value, or the whole failure text.
Result<Expected> read(ArgumentReader& reader, Kind kind, const char* key) {
  // Each branch returns the failure text unchanged, or wraps the value in its own alternative of
  // Expected. byte_array's result is dereferenced twice and copied through contents into plain
  // Bytes, so it compares like the others.
  switch (kind) {
    case Kind::kText: {
      auto r = reader.text(key);
      if (!r) return fail(r.error());
      return Expected(*r);
    }
    case Kind::kInteger: {
      auto r = reader.integer(key);
      if (!r) return fail(r.error());
      return Expected(*r);
    }
    case Kind::kOptionalText: {
      auto r = reader.optional_text(key);
      if (!r) return fail(r.error());
      return Expected(*r);
    }
    case Kind::kBytes: {
      auto r = reader.byte_array(key);
      if (!r) return fail(r.error());
      return Expected(contents(**r));
    }
  }
  // Reached only if kind holds a value outside the four enumerators.
  return fail("unreachable");
}

class ArgumentReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(ArgumentReaderCases, DecodesOrNamesTheFault) {
  const Case& c = GetParam();
  Arguments request;
  request.args_json = c.args;
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  auto outcome = read(reader, c.kind, c.key);
  // For failures the full text is rebuilt from the case's cause, so both the cause and the frame
  // around it must match.
  if (c.error != nullptr) {
    ASSERT_FALSE(outcome.has_value());
    const std::string cause = std::string(c.error) == "<missing>" ? missing(c.key) : c.error;
    EXPECT_EQ(outcome.error(), invalid_args_text(c.key, kCommand, cause));
  } else {
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // Variant equality also compares the held alternative, so a value with the right content but
    // the wrong kind still fails.
    EXPECT_EQ(*outcome, c.value);
  }
}

using O = std::optional<std::string>;

// Integers: 2^63 and 2^64-1 still parse as whole numbers and fail as outside i64. 2^64, and
// anything below -2^63, parse as floating point and are named with a trailing .0; for example,
// -9223372036854775809 shows as -9223372036854775808.0. A fraction or exponent is never accepted,
// not even 1.0 or 1e3. Byte lists: each element must be an integer from 0 to 255, and the first
// bad element is the one named. With duplicate keys only the last value is judged, so [300] then
// [5] passes while [5] then [300] fails.
const Case kCases[] = {
    // text
    {"text", Kind::kText, R"({"password":"abc"})", "password", std::string("abc")},
    {"text_empty", Kind::kText, R"({"password":""})", "password", std::string()},
    {"text_unicode", Kind::kText, R"({"password":"密\u00e9\n"})", "password",
     std::string("密\xc3\xa9\n")},
    {"text_extra_keys_ignored", Kind::kText, R"({"x":1,"password":"p","y":[1,2]})", "password",
     std::string("p")},
    {"text_duplicate_last_wins", Kind::kText, R"({"password":"a","password":"b"})", "password",
     std::string("b")},
    {"text_missing", Kind::kText, "{}", "password", {}, "<missing>"},
    {"text_args_array", Kind::kText, R"(["abc"])", "password", {}, "<missing>"},
    {"text_args_null", Kind::kText, "null", "password", {}, "<missing>"},
    {"text_nested_key_not_seen",
     Kind::kText,
     R"({"a":{"password":"x"}})",
     "password",
     {},
     "<missing>"},
    {"text_null",
     Kind::kText,
     R"({"password":null})",
     "password",
     {},
     "invalid type: null, expected a string"},
    {"text_integer",
     Kind::kText,
     R"({"password":5})",
     "password",
     {},
     "invalid type: integer `5`, expected a string"},
    {"text_negative",
     Kind::kText,
     R"({"password":-5})",
     "password",
     {},
     "invalid type: integer `-5`, expected a string"},
    {"text_float",
     Kind::kText,
     R"({"password":1.5})",
     "password",
     {},
     "invalid type: floating point `1.5`, expected a string"},
    {"text_bool",
     Kind::kText,
     R"({"password":true})",
     "password",
     {},
     "invalid type: boolean `true`, expected a string"},
    {"text_array",
     Kind::kText,
     R"({"password":["a"]})",
     "password",
     {},
     "invalid type: sequence, expected a string"},
    {"text_object",
     Kind::kText,
     R"({"password":{}})",
     "password",
     {},
     "invalid type: map, expected a string"},

    // integer
    {"int", Kind::kInteger, R"({"id":5})", "id", std::int64_t{5}},
    {"int_zero", Kind::kInteger, R"({"id":0})", "id", std::int64_t{0}},
    {"int_max", Kind::kInteger, R"({"id":9223372036854775807})", "id",
     std::int64_t{9223372036854775807}},
    {"int_min", Kind::kInteger, R"({"id":-9223372036854775808})", "id",
     std::int64_t{-9223372036854775807 - 1}},
    {"int_above_max",
     Kind::kInteger,
     R"({"id":9223372036854775808})",
     "id",
     {},
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"int_u64_max",
     Kind::kInteger,
     R"({"id":18446744073709551615})",
     "id",
     {},
     "invalid value: integer `18446744073709551615`, expected i64"},
    {"int_beyond_u64_is_float",
     Kind::kInteger,
     R"({"id":18446744073709551616})",
     "id",
     {},
     "invalid type: floating point `18446744073709551616.0`, expected i64"},
    {"int_below_min_is_float",
     Kind::kInteger,
     R"({"id":-9223372036854775809})",
     "id",
     {},
     "invalid type: floating point `-9223372036854775808.0`, expected i64"},
    {"int_fraction",
     Kind::kInteger,
     R"({"id":1.5})",
     "id",
     {},
     "invalid type: floating point `1.5`, expected i64"},
    {"int_whole_fraction",
     Kind::kInteger,
     R"({"id":1.0})",
     "id",
     {},
     "invalid type: floating point `1.0`, expected i64"},
    {"int_exponent",
     Kind::kInteger,
     R"({"id":1e3})",
     "id",
     {},
     "invalid type: floating point `1000.0`, expected i64"},
    {"int_small_exponent",
     Kind::kInteger,
     R"({"id":1e-7})",
     "id",
     {},
     "invalid type: floating point `0.0000001`, expected i64"},
    {"int_string_digits",
     Kind::kInteger,
     R"({"id":"5"})",
     "id",
     {},
     "invalid type: string \"5\", expected i64"},
    {"int_null", Kind::kInteger, R"({"id":null})", "id", {}, "invalid type: null, expected i64"},
    {"int_missing", Kind::kInteger, R"({"ID":1})", "id", {}, "<missing>"},

    // optional text
    {"opt_absent", Kind::kOptionalText, "{}", "search", O()},
    {"opt_null", Kind::kOptionalText, R"({"search":null})", "search", O()},
    {"opt_string", Kind::kOptionalText, R"({"search":"x"})", "search", O("x")},
    {"opt_empty_string", Kind::kOptionalText, R"({"search":""})", "search", O("")},
    {"opt_args_not_object", Kind::kOptionalText, "[1]", "search", O()},
    {"opt_number",
     Kind::kOptionalText,
     R"({"search":3})",
     "search",
     {},
     "invalid type: integer `3`, expected a string"},
    {"opt_bool",
     Kind::kOptionalText,
     R"({"search":false})",
     "search",
     {},
     "invalid type: boolean `false`, expected a string"},

    // byte list
    {"bytes", Kind::kBytes, R"({"bytes":[0,255,7]})", "bytes", Bytes{0, 255, 7}},
    {"bytes_empty", Kind::kBytes, R"({"bytes":[]})", "bytes", Bytes{}},
    {"bytes_spaced", Kind::kBytes, "{ \"bytes\" : [ 1 , 2 ] , \"x\" : 0 }", "bytes", Bytes{1, 2}},
    {"bytes_256",
     Kind::kBytes,
     R"({"bytes":[1,256]})",
     "bytes",
     {},
     "invalid value: integer `256`, expected u8"},
    {"bytes_minus_one",
     Kind::kBytes,
     R"({"bytes":[-1]})",
     "bytes",
     {},
     "invalid value: integer `-1`, expected u8"},
    {"bytes_first_fault_wins",
     Kind::kBytes,
     R"({"bytes":[1,256,-1,"a"]})",
     "bytes",
     {},
     "invalid value: integer `256`, expected u8"},
    {"bytes_float",
     Kind::kBytes,
     R"({"bytes":[1,1.5]})",
     "bytes",
     {},
     "invalid type: floating point `1.5`, expected u8"},
    {"bytes_string_element",
     Kind::kBytes,
     R"({"bytes":["a"]})",
     "bytes",
     {},
     "invalid type: string \"a\", expected u8"},
    {"bytes_nested_array",
     Kind::kBytes,
     R"({"bytes":[[1,[2]],3]})",
     "bytes",
     {},
     "invalid type: sequence, expected u8"},
    {"bytes_object_element",
     Kind::kBytes,
     R"({"bytes":[{"a":[1]}]})",
     "bytes",
     {},
     "invalid type: map, expected u8"},
    {"bytes_null_element",
     Kind::kBytes,
     R"({"bytes":[null]})",
     "bytes",
     {},
     "invalid type: null, expected u8"},
    {"bytes_bool_element",
     Kind::kBytes,
     R"({"bytes":[true]})",
     "bytes",
     {},
     "invalid type: boolean `true`, expected u8"},
    {"bytes_string",
     Kind::kBytes,
     R"({"bytes":"abc"})",
     "bytes",
     {},
     "invalid type: string \"abc\", expected a sequence"},
    {"bytes_object",
     Kind::kBytes,
     R"({"bytes":{}})",
     "bytes",
     {},
     "invalid type: map, expected a sequence"},
    {"bytes_null",
     Kind::kBytes,
     R"({"bytes":null})",
     "bytes",
     {},
     "invalid type: null, expected a sequence"},
    {"bytes_missing", Kind::kBytes, R"({"itemId":1})", "bytes", {}, "<missing>"},
    {"bytes_nested_key_not_captured",
     Kind::kBytes,
     R"({"x":{"bytes":[1]}})",
     "bytes",
     {},
     "<missing>"},
    {"bytes_duplicate_last_array_wins", Kind::kBytes, R"({"bytes":[1],"bytes":[2,3]})", "bytes",
     Bytes{2, 3}},
    {"bytes_duplicate_array_after_string", Kind::kBytes, R"({"bytes":"x","bytes":[4]})", "bytes",
     Bytes{4}},
    {"bytes_duplicate_string_after_array",
     Kind::kBytes,
     R"({"bytes":[4],"bytes":"x"})",
     "bytes",
     {},
     "invalid type: string \"x\", expected a sequence"},
    {"bytes_duplicate_bad_then_good", Kind::kBytes, R"({"bytes":[300],"bytes":[5]})", "bytes",
     Bytes{5}},
    // Where the dedicated reader of plain lists hands over to the general one.
    {"bytes_duplicate_good_then_bad",
     Kind::kBytes,
     R"({"bytes":[5],"bytes":[300]})",
     "bytes",
     {},
     "invalid value: integer `300`, expected u8"},
    {"bytes_three_digits_above_255",
     Kind::kBytes,
     R"({"bytes":[255,999]})",
     "bytes",
     {},
     "invalid value: integer `999`, expected u8"},
    {"bytes_four_digits",
     Kind::kBytes,
     R"({"bytes":[1000]})",
     "bytes",
     {},
     "invalid value: integer `1000`, expected u8"},
    // One, two and three digits at their bounds, each read in one step far from the text's end.
    {"bytes_every_length", Kind::kBytes, R"({"bytes":[0,9,10,99,100,199,255,7],"fileName":"x"})",
     "bytes", Bytes{0, 9, 10, 99, 100, 199, 255, 7}},
    {"bytes_zeros_and_white_space", Kind::kBytes, "{\"bytes\":[0,\t0 ,\r\n10\n]}", "bytes",
     Bytes{0, 0, 10}},
    {"bytes_escaped_key_is_the_same_key", Kind::kBytes, R"({"bytes":[1],"byt\u0065s":[2,3]})",
     "bytes", Bytes{2, 3}},
    {"bytes_brackets_inside_strings", Kind::kBytes, R"({"a":"[\"]{","bytes":[7,8],"b":"]"})",
     "bytes", Bytes{7, 8}},
    {"bytes_nested_member_then_top_level", Kind::kBytes, R"({"x":[{"bytes":[1]}],"bytes":[2]})",
     "bytes", Bytes{2}},
    {"bytes_last_is_not_an_array",
     Kind::kBytes,
     R"({"bytes":[1],"bytes":7})",
     "bytes",
     {},
     "invalid type: integer `7`, expected a sequence"},
};

// Each case runs as its own test named by Case::name, so names must stay unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, ArgumentReaderCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

Arguments request_with(std::string args) {
  Arguments request;
  request.args_json = std::move(args);
  return request;
}

// The JSON has no bytes member, so the payload comes from binary_args. After the lookup the map is
// empty: taking a payload removes it.
TEST(ArgumentReader, TakesBytesCarriedInBinaryAndMovesThemOut) {
  auto request = request_with(R"({"itemId":3,"fileName":"a.txt"})");
  request.binary_args["bytes"] = std::make_shared<ArrivingBytes>(Bytes{9, 8, 7});
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  EXPECT_EQ(reader.integer("itemId").value(), 3);
  EXPECT_EQ(contents(*reader.byte_array("bytes").value()), (Bytes{9, 8, 7}));
  EXPECT_TRUE(request.binary_args.empty());
}

// Reading fileName as text while it arrived as a binary payload fails with a cause naming the
// bytes payload, not as a missing key.
TEST(ArgumentReader, BinaryValueForAJsonArgumentIsABytesPayloadFault) {
  auto request = request_with("{}");
  request.binary_args["fileName"] = std::make_shared<ArrivingBytes>(Bytes{1});
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  EXPECT_EQ(reader.text("fileName").error(),
            invalid_args_text("fileName", kCommand,
                              "command some_command expected a value for key fileName but the "
                              "IPC call used a bytes payload"));
}

// The constructor takes the unparsable text without complaint; the fault appears on the lookup,
// with the parser's position. The text is 12 characters long, so the end of input is column 13.
TEST(ArgumentReader, ArgumentsThatAreNotJsonFailAtTheFirstLookupOnly) {
  auto request = request_with("{\"password\":");
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  auto text = reader.text("password");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            "invalid args `password` for command `some_command`: parse error at line 1, column "
            "13: syntax error while parsing value - unexpected end of input; expected '[', '{', "
            "or a literal");
}

// A number too large for any type is named like any other fault of the text, not thrown.
TEST(ArgumentReader, ANumberBeyondEveryTypeIsAFaultOfTheText) {
  // The exponent puts the value beyond a double's range; the cause quotes the number as written.
  auto request = request_with(R"({"id":1.5e3051615})");
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  auto id = reader.integer("id");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(),
            "invalid args `id` for command `some_command`: number overflow parsing "
            "'1.5e3051615'");
}

// Malformed text around or inside a byte list fails with the JSON reader's own text, its
// position counted in the text as sent.
TEST(ArgumentReader, SyntaxFaultsNearAByteListKeepTheReadersPositions) {
  for (const char* args :
       {R"({"bytes":[1,2],"itemId":})", R"({"bytes":[1,2]} x)", R"({"bytes":[01]})",
        R"({"bytes":[1,2,05,3,4],"itemId":1})", R"({"bytes":[1,,2]})", R"({"bytes":[1,2})",
        R"({"bytes":[1 2]})", R"({"fileName":"a,"bytes":[1]})",
        // lists that never close, the text ending inside them
        R"({"bytes":[5)", R"({"bytes":[1,2)", R"({"bytes":[255, 7)", R"({"bytes":[)"}) {
    // The expected text comes from nlohmann::json itself. Its what() starts with a bracketed
    // exception id, and erasing through "] " leaves the message the reader must report. The
    // byte-list path must therefore fail at the same line and column as a full parse.
    std::string expected;
    try {
      const auto parsed = nlohmann::json::parse(args);
      // Guards the list: every text here must be invalid JSON. For example, [01] fails for its
      // leading zero and [1 2] for the missing comma.
      ADD_FAILURE() << args << " parsed as " << parsed.dump();
    } catch (const nlohmann::json::parse_error& e) {
      expected = e.what();
      expected.erase(0, expected.find("] ") + 2);
    }
    auto request = request_with(args);
    ArgumentReader reader(kCommand, request.args_json, request.binary_args);
    auto bytes = reader.byte_array("bytes");
    ASSERT_FALSE(bytes) << args;
    EXPECT_EQ(bytes.error(), invalid_args_text("bytes", kCommand, expected)) << args;
  }
}

TEST(ArgumentReader, LargeByteArrayBesideOtherMembers) {
  // The array is captured without a DOM; members before and after it stay readable.
  std::string args = R"({"itemId":42,"bytes":[)";
  // Element i is i mod 256, so index 257 holds 1, and the last element, 199999, holds 63.
  const std::size_t count = 200000;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) args += ',';
    args += std::to_string(i % 256);
  }
  args += R"(],"fileName":"big.bin"})";
  auto request = request_with(std::move(args));
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  // Members on both sides of the list are read before the list itself, showing the list does not
  // hide what follows it.
  EXPECT_EQ(reader.integer("itemId").value(), 42);
  EXPECT_EQ(reader.text("fileName").value(), "big.bin");
  auto array = reader.byte_array("bytes");
  ASSERT_TRUE(array);
  const Bytes bytes = contents(**array);
  ASSERT_EQ(bytes.size(), count);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[257], 1);
  EXPECT_EQ(bytes[count - 1], (count - 1) % 256);
}

TEST(ArgumentReader, RecordValueIsHandedOverAsJson) {
  auto request = request_with(R"({"input":{"title":"t"},"def":[1,2]})");
  ArgumentReader reader(kCommand, request.args_json, request.binary_args);
  // value() gives a pointer to the member's JSON, object or array alike; an absent key fails with
  // the usual missing-key text.
  auto input = reader.value("input");
  ASSERT_TRUE(input);
  EXPECT_EQ((**input)["title"], "t");
  EXPECT_TRUE(reader.value("def").value()->is_array());
  EXPECT_EQ(reader.value("other").error(), invalid_args_text("other", kCommand, missing("other")));
  // failure() builds the framed text for any key and cause without a lookup, in the same frame as
  // the other failures.
  EXPECT_EQ(reader.failure("input", "missing field `category`"),
            "invalid args `input` for command `some_command`: missing field `category`");
}

}  // namespace
}  // namespace zk::app
