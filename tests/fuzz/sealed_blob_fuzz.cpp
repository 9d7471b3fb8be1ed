// Sealed-blob opening under a fixed key: any bytes are opened or refused without a crash, and
// nothing opens without the right tag. The input, sealed under a nonce taken from it, opens to
// itself; with one bit of the blob flipped it does not open.
#include <cstddef>
#include <cstdint>

#include "format/sealed_blob.h"
#include "fuzz_check.h"

namespace {

const zk::Bytes kKey = [] {
  zk::Bytes key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zk::ByteView input(data, size);
  auto opened = zk::open_sealed(kKey, input);
  if (size < zk::kSealedOverhead) {
    FUZZ_CHECK(!opened && opened.error() == zk::kSealedTooShortText);
  } else if (opened) {
    // Only a blob sealed under this key opens, which a mutated input practically never is.
    FUZZ_CHECK(opened->size() == size - zk::kSealedOverhead);
  } else {
    FUZZ_CHECK(opened.error() == zk::kSealedOpenFailedText);
  }

  zk::SealedNonce nonce{};
  for (std::size_t i = 0; i < nonce.size() && i < size; ++i) nonce[i] = data[size - 1 - i];
  auto sealed = zk::seal_bytes_with_nonce(kKey, nonce, input);
  FUZZ_CHECK(sealed && sealed->size() == size + zk::kSealedOverhead);
  auto back = zk::open_sealed(kKey, *sealed);
  FUZZ_CHECK(back && *back == zk::Bytes(data, data + size));
  const std::size_t flip = size == 0 ? 0 : data[0] % sealed->size();
  (*sealed)[flip] ^= static_cast<std::uint8_t>(1u << (size % 8));
  FUZZ_CHECK(!zk::open_sealed(kKey, *sealed));
  return 0;
}
