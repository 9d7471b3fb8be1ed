// Sealing as the program does it: each blob under a fresh random nonce, so the same bytes sealed
// twice never read alike and no nonce repeats under a key. The blob's layout, the cipher and
// the opening calls are format/sealed_blob.h's, which this header brings along.
#pragma once

#include <span>

#include "common/bytes.h"
#include "common/result.h"
#include "format/sealed_blob.h"

namespace zk {

// Errors "加密失败: {}".
Result<Bytes> seal_bytes(ByteView key, ByteView plaintext);

// Seals `data` where it lies, as seal_in_place_with_nonce does; on failure it is wiped.
Result<SealedFrame> seal_in_place(ByteView key, std::span<std::uint8_t> data);

// A streaming sealer under a fresh nonce; errors as seal_bytes.
Result<SealedSealer> start_sealer(ByteView key);

}  // namespace zk
