#include "vault/key_file.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "common/base64.h"
#include "common/utf8.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"
#include "vault/json_reader.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using json::Fault;
using json::Number;
using json::Read;
using json::Reader;

constexpr const char* kReadFailed = "读取密钥文件失败: ";
constexpr const char* kCorrupt = "密钥文件损坏: ";
constexpr const char* kBase64Failed = "Base64 解码失败: ";
constexpr const char* kWriteFailed = "写入密钥文件失败: ";
constexpr const char* kRecordName = "struct VaultFile";
constexpr const char* kPasswordMode = "password";
constexpr const char* kDpapiMode = "dpapi";
constexpr const char* kEofValue = "EOF while parsing a value";
// A key file is under 1 KiB (a wrapped key, a salt and a hash in Base64); a file this large is
// not one, and reading it whole would only tie up memory. Well above any key file, so one with
// unknown keys or generous spacing still loads.
constexpr std::size_t kMaxKeyFileSize = std::size_t{1} << 20;
constexpr const char* kTooLargeText = "文件过大，不是密钥文件";

// The stored form, as read, before Base64 decoding.
struct VaultFile {
  std::uint32_t version = 0;
  std::string mode;
  std::string wrapped_dek;
  std::optional<std::string> salt;
  std::optional<std::string> recovery_hash;
};

std::unexpected<Fault> positioned(const Reader& r, Fault f) {
  return std::unexpected<Fault>(r.fix_position(std::move(f)));
}

Read<std::uint32_t> read_u32(Reader& r) {
  auto c = r.parse_whitespace();
  if (!c) return r.peek_error(kEofValue);
  bool positive = *c != '-';
  if (positive && !(*c >= '0' && *c <= '9')) return positioned(r, r.peek_invalid_type("u32"));
  if (!positive) r.eat();
  auto n = r.parse_number(positive);
  if (!n) return std::unexpected(n.error());
  switch (n->kind) {
    case Number::Kind::kUnsigned:
      if (n->u <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(n->u);
      }
      [[fallthrough]];
    case Number::Kind::kSigned:
      return positioned(r, Fault{"invalid value: " + n->describe() + ", expected u32"});
    case Number::Kind::kFloat:
      break;
  }
  return positioned(r, Fault{"invalid type: " + n->describe() + ", expected u32"});
}

Read<std::string> read_string(Reader& r) {
  auto c = r.parse_whitespace();
  if (!c) return r.peek_error(kEofValue);
  if (*c != '"') return positioned(r, r.peek_invalid_type("a string"));
  r.eat();
  return r.parse_str();
}

Read<std::optional<std::string>> read_optional_string(Reader& r) {
  auto c = r.parse_whitespace();
  if (c && *c == 'n') {
    r.eat();
    if (auto ok = r.parse_ident("ull"); !ok) return std::unexpected(ok.error());
    return std::optional<std::string>();
  }
  auto s = read_string(r);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

template <class T>
Read<void> read_field(Reader& r, const char* name, std::optional<T>& slot,
                      Read<T> (*reader)(Reader&)) {
  if (slot) return json::fault(std::string("duplicate field `") + name + "`");
  if (auto colon = r.parse_object_colon(); !colon) return colon;
  auto value = reader(r);
  if (!value) return std::unexpected(value.error());
  slot = std::move(*value);
  return {};
}

Read<VaultFile> visit_map(Reader& r) {
  std::optional<std::uint32_t> version;
  std::optional<std::string> mode, wrapped_dek;
  std::optional<std::optional<std::string>> salt, recovery_hash;
  bool first = true;
  while (true) {
    auto key = r.next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    const std::string& name = **key;
    Read<void> step;
    if (name == "version") {
      step = read_field(r, "version", version, read_u32);
    } else if (name == "mode") {
      step = read_field(r, "mode", mode, read_string);
    } else if (name == "wrapped_dek") {
      step = read_field(r, "wrapped_dek", wrapped_dek, read_string);
    } else if (name == "salt") {
      step = read_field(r, "salt", salt, read_optional_string);
    } else if (name == "recovery_hash") {
      step = read_field(r, "recovery_hash", recovery_hash, read_optional_string);
    } else {
      // Unknown keys are skipped, but their values must still be well-formed.
      step = r.parse_object_colon();
      if (step) step = r.ignore_value();
    }
    if (!step) return std::unexpected(step.error());
  }
  if (!version) return json::fault("missing field `version`");
  if (!mode) return json::fault("missing field `mode`");
  if (!wrapped_dek) return json::fault("missing field `wrapped_dek`");
  return VaultFile{*version, std::move(*mode), std::move(*wrapped_dek), salt.value_or(std::nullopt),
                   recovery_hash.value_or(std::nullopt)};
}

Read<VaultFile> visit_seq(Reader& r) {
  VaultFile file;
  bool first = true;
  int count = 0;
  auto next = [&]() -> Read<void> {
    auto more = r.has_next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      return json::fault("invalid length " + std::to_string(count) + ", expected " + kRecordName +
                         " with 5 elements");
    }
    ++count;
    return {};
  };
  auto take = [&](auto reader, auto& slot) -> Read<void> {
    if (auto ok = next(); !ok) return ok;
    auto value = reader(r);
    if (!value) return std::unexpected(value.error());
    slot = std::move(*value);
    return {};
  };
  if (auto ok = take(read_u32, file.version); !ok) return std::unexpected(ok.error());
  if (auto ok = take(read_string, file.mode); !ok) return std::unexpected(ok.error());
  if (auto ok = take(read_string, file.wrapped_dek); !ok) return std::unexpected(ok.error());
  if (auto ok = take(read_optional_string, file.salt); !ok) return std::unexpected(ok.error());
  if (auto ok = take(read_optional_string, file.recovery_hash); !ok) {
    return std::unexpected(ok.error());
  }
  return file;
}

// The record may be stored as an object or as a five-element array. A fault found by the
// record's own checks (a missing field, a wrong length) is placed after the closing bracket.
Read<VaultFile> read_vault_file(Reader& r) {
  auto c = r.parse_whitespace();
  if (!c) return r.peek_error(kEofValue);
  if (*c != '[' && *c != '{') return positioned(r, r.peek_invalid_type(kRecordName));
  r.eat();
  Read<VaultFile> ret = *c == '[' ? visit_seq(r) : visit_map(r);
  Read<void> closed = *c == '[' ? r.end_seq() : r.end_map();
  if (!ret) return positioned(r, ret.error());
  if (!closed) return std::unexpected(closed.error());
  if (auto rest = r.end(); !rest) return std::unexpected(rest.error());
  return ret;
}

Result<Bytes> decode_field(const std::string& text) {
  auto bytes = base64_decode(text);
  if (!bytes) return fail(kBase64Failed + bytes.error());
  return bytes;
}

void append_string_or_null(const std::optional<Bytes>& bytes, std::string& out) {
  if (!bytes) {
    out += "null";
    return;
  }
  out += '"';
  base64_encode_append(*bytes, out);  // Base64 needs no JSON escaping
  out += '"';
}

}  // namespace

Result<VaultRecord> parse_vault_file(std::string_view text, const fs::path& path) {
  Reader reader(text);
  auto file = read_vault_file(reader);
  if (!file) return fail(kCorrupt + file.error().message);

  VaultRecord record;
  record.key_path = path;
  record.has_password = file->mode == kPasswordMode;
  auto wrapped = decode_field(file->wrapped_dek);
  if (!wrapped) return fail(wrapped.error());
  record.wrapped_dek = std::move(*wrapped);
  if (file->salt) {
    auto salt = decode_field(*file->salt);
    if (!salt) return fail(salt.error());
    record.salt = std::move(*salt);
  }
  if (file->recovery_hash) {
    auto hash = decode_field(*file->recovery_hash);
    if (!hash) return fail(hash.error());
    record.recovery_hash = std::move(*hash);
  }
  return record;
}

Result<VaultRecord> load_vault_file(const fs::path& path) {
  auto bytes = platform::read_whole_file(path, {.max_size = kMaxKeyFileSize,
                                                .too_large_text = kTooLargeText,
                                                .links = platform::Links::kFollow});
  if (!bytes) return fail(kReadFailed + bytes.error());
  const std::string_view text = as_text(*bytes);
  if (!is_valid_utf8(text))
    return fail(std::string(kReadFailed) + "stream did not contain valid UTF-8");
  return parse_vault_file(text, path);
}

std::string vault_file_text(const VaultRecord& record) {
  std::string out = "{\n  \"version\": 1,\n  \"mode\": \"";
  out += record.has_password ? kPasswordMode : kDpapiMode;
  out += "\",\n  \"wrapped_dek\": \"";
  base64_encode_append(record.wrapped_dek, out);
  out += "\",\n  \"salt\": ";
  append_string_or_null(record.salt, out);
  out += ",\n  \"recovery_hash\": ";
  append_string_or_null(record.recovery_hash, out);
  out += "\n}";
  return out;
}

Status save_vault_file(const VaultRecord& record) {
  std::string text = vault_file_text(record);
  auto written = platform::write_file_atomically(record.key_path, as_bytes(text), 0600);
  if (!written) return fail(kWriteFailed + written.error());
  return {};
}

Result<bool> create_vault_file(const VaultRecord& record) {
  std::string text = vault_file_text(record);
  auto created = platform::write_new_file_exclusively(record.key_path, as_bytes(text), 0600);
  if (!created) return fail(kWriteFailed + created.error());
  return created;
}

}  // namespace zk
