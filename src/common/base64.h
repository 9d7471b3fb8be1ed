// Base64 with the standard RFC 4648 alphabet and "=" padding. The decoder is strict: it accepts
// only canonical text (padded to a multiple of four, no white space, zero unused bits), because
// every byte string the program stores must read back exactly as it was written.
#pragma once

#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

std::string base64_encode(ByteView bytes);

// Appends the encoding to `out`, for writers that build one text in place.
void base64_encode_append(ByteView bytes, std::string& out);

// Writes the encoding at `out`, which must have room for its (size + 2) / 3 * 4 characters and
// one byte more (the encoder ends with a NUL there); returns the count of characters.
std::size_t base64_encode_to(ByteView bytes, char* out);

// The error is the fault alone ("Invalid symbol 10, offset 4.", "Invalid input length.",
// "Invalid last symbol 66, offset 3.", "Invalid padding"); callers add their own prefix.
Result<Bytes> base64_decode(std::string_view text);

}  // namespace zk
