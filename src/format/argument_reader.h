// Decoding a command's arguments by key, with the reader's exact failure texts. The arguments
// text is parsed once, on the first lookup. A byte array comes from the binary arguments, where
// the window's bridge carries it (perhaps still arriving); a byte list written in the JSON text
// (the test host converts the well-formed ones itself) is read from the parsed value, which is
// also what names the fault of a malformed one. One reader per call, used by that call's thread
// only; the dispatcher makes it. Arguments may carry a password: when the reader goes, the
// arguments text and every text parsed from it are wiped.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/arriving_bytes.h"
#include "common/bytes.h"
#include "common/result.h"
#include "format/binary_args.h"

namespace zk::app {

// "invalid args `{key}` for command `{command}`: {cause}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause);

class ArgumentReader {
 public:
  // Keeps references to all three; they must outlive the reader.
  ArgumentReader(std::string_view command, std::string& args_json, BinaryArgs& binary_args);
  ArgumentReader(const ArgumentReader&) = delete;
  ArgumentReader& operator=(const ArgumentReader&) = delete;
  ~ArgumentReader();

  // Each returns the decoded value or the whole failure text for that key.
  Result<std::string> text(std::string_view key);
  Result<std::int64_t> integer(std::string_view key);
  // Absent and null are both "no value".
  Result<std::optional<std::string>> optional_text(std::string_view key);
  // A byte array: carried in binary (perhaps still arriving), else a JSON list of numbers.
  // Taken by move: a second call for the same key finds it missing.
  Result<std::shared_ptr<ArrivingBytes>> byte_array(std::string_view key);
  // The JSON value under `key` for the record decoders; valid while the reader lives.
  Result<const nlohmann::json*> value(std::string_view key);

  // The failure text for `key` with a decoder's own cause.
  std::string failure(std::string_view key, std::string_view cause) const;

 private:
  struct Parsed;
  const Parsed& parsed();
  // A JSON list of numbers as bytes.
  Result<Bytes> byte_list(std::string_view key);
  // The value under `key`, or the missing-key / bytes-payload failure text.
  Result<const nlohmann::json*> lookup(std::string_view key);

  std::string_view command_;
  std::string& args_json_;
  BinaryArgs& binary_args_;
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace zk::app
