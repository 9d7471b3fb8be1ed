/*
 * Each sealing entry point draws a fresh random nonce and passes it to the explicit-nonce variant
 * from format/sealed_blob.h, so no caller ever picks a nonce.
 */
#include "vault/sealing.h"

#include <algorithm>

#include "platform/os_random.h"

namespace zk {
namespace {

// The drawn bytes are copied into the fixed-size nonce array that the sealing calls take.
SealedNonce fresh_nonce() {
  const Bytes drawn = random_bytes(kSealedNonceSize);
  SealedNonce nonce;
  std::copy(drawn.begin(), drawn.end(), nonce.begin());
  return nonce;
}

}  // namespace

Result<Bytes> seal_bytes(ByteView key, ByteView plaintext) {
  return seal_bytes_with_nonce(key, fresh_nonce(), plaintext);
}

Result<SealedFrame> seal_in_place(ByteView key, std::span<std::uint8_t> data) {
  return seal_in_place_with_nonce(key, fresh_nonce(), data);
}

Result<SealedSealer> start_sealer(ByteView key) { return SealedSealer::start(key, fresh_nonce()); }

}  // namespace zk
