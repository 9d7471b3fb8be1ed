#include "common/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace zk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

std::string invalid_symbol(unsigned char symbol, std::size_t offset) {
  return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

std::string invalid_last_symbol(unsigned char symbol, std::size_t offset) {
  return "Invalid last symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
         ".";
}

constexpr const char* kInvalidLength = "Invalid input length.";
constexpr const char* kInvalidPadding = "Invalid padding";

}  // namespace

std::size_t base64_encode_to(ByteView bytes, char* out) {
  // OpenSSL's block encoder: the standard alphabet with padding and no line breaks. It takes an
  // int length, so large inputs go in pieces of whole three-byte groups.
  constexpr std::size_t kPiece = std::size_t{3} << 28;
  auto* to = reinterpret_cast<unsigned char*>(out);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t piece = std::min(kPiece, bytes.size() - at);
    to += EVP_EncodeBlock(to, bytes.data() + at, static_cast<int>(piece));
  }
  return static_cast<std::size_t>(to - reinterpret_cast<unsigned char*>(out));
}

void base64_encode_append(ByteView bytes, std::string& out) {
  // Written straight into the string's storage (no zero-filling, no growth while it runs).
  const std::size_t start = out.size();
  const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
  // Grown beforehand: GCC 12's resize_and_overwrite sets a wrong length when it has to grow.
  out.reserve(start + encoded);
  out.resize_and_overwrite(start + encoded, [&](char* text, std::size_t size) {
    // The encoder's closing NUL lands on text[size], which the standard lets be written.
    base64_encode_to(bytes, text + start);
    return size;
  });
}

std::string base64_encode(ByteView bytes) {
  std::string out;
  base64_encode_append(bytes, out);
  return out;
}

// Faults are reported in reading order: the first symbol outside the alphabet (padding counts
// as a symbol only in the last one or two places of the text), then the length, then padding
// and the unused bits of the last symbol.
Result<Bytes> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  // Padding may only end the text: count the trailing "=" first.
  std::size_t pad = 0;
  while (pad < n && pad < 3 && text[n - 1 - pad] == kPad) ++pad;
  const std::size_t body = n - pad;
  for (std::size_t i = 0; i < body; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kDecode[c] == kInvalid) return fail(invalid_symbol(c, i));
  }
  if (n % 4 != 0) return fail(kInvalidLength);
  // A trailing group "x===" or "===="-like text, or "=" that does not complete a group.
  if (pad > 2) return fail(kInvalidPadding);
  if (body % 4 == 1) return fail(kInvalidLength);

  Bytes out;
  out.reserve(body / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    std::uint32_t v = (kDecode[static_cast<unsigned char>(text[i])] << 18) |
                      (kDecode[static_cast<unsigned char>(text[i + 1])] << 12) |
                      (kDecode[static_cast<unsigned char>(text[i + 2])] << 6) |
                      kDecode[static_cast<unsigned char>(text[i + 3])];
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  const std::size_t rest = body - i;  // 0, 2 or 3 symbols before the padding
  if (rest == 2) {
    std::uint8_t a = kDecode[static_cast<unsigned char>(text[i])];
    std::uint8_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
    if ((b & 0x0f) != 0)
      return fail(invalid_last_symbol(static_cast<unsigned char>(text[i + 1]), i + 1));
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
  } else if (rest == 3) {
    std::uint8_t a = kDecode[static_cast<unsigned char>(text[i])];
    std::uint8_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
    std::uint8_t c = kDecode[static_cast<unsigned char>(text[i + 2])];
    if ((c & 0x03) != 0)
      return fail(invalid_last_symbol(static_cast<unsigned char>(text[i + 2]), i + 2));
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    out.push_back(static_cast<std::uint8_t>((b << 4) | (c >> 2)));
  }
  return out;
}

}  // namespace zk
