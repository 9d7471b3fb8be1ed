/*
 * Tests the sealed-blob layout, a nonce followed by AES-256-GCM ciphertext and a tag, against
 * published vectors and by round trips. Sealing comes in copying, streaming (SealedSealer) and
 * in-place forms, and opening comes in copying and in-place forms; all must produce and accept the
 * same layout. Opening gives one message for blobs too short to hold nonce and tag, and another
 * for any failed authentication, whatever its cause. The in-place forms zero their buffer when
 * they fail.
 */
#include "vault/sealing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include "platform/os_random.h"
#include "support/hex.h"

namespace zk {
namespace {

using test::from_hex;

// NIST SP 800-38D reference vectors for AES-256 with a 96-bit IV and no associated data
// (test cases 13 to 15 of the published GCM test vectors).
struct GcmVector {
  // Hex text decoded with from_hex; in every vector below the iv is 12 bytes and the tag 16.
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
  const char* tag;
};
constexpr GcmVector kVectors[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

// Frames a vector the way open_sealed expects: the iv, then the ciphertext, then the tag, with
// nothing between.
Bytes blob_of(const GcmVector& v) {
  Bytes blob = from_hex(v.iv);
  Bytes cipher = from_hex(v.cipher);
  Bytes tag = from_hex(v.tag);
  blob.insert(blob.end(), cipher.begin(), cipher.end());
  blob.insert(blob.end(), tag.begin(), tag.end());
  return blob;
}

TEST(SealedBlob, OpensPublishedVectors) {
  for (const auto& v : kVectors) {
    auto plain = open_sealed(from_hex(v.key), blob_of(v));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, from_hex(v.plain));
  }
}

// Under the nonce a caller gives, whole and in pieces, sealing writes exactly the published
// blob: the nonce first and as given, then the ciphertext, then the tag.
TEST(SealedBlob, SealsPublishedVectorsUnderTheGivenNonce) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.cipher);
    const Bytes key = from_hex(v.key);
    SealedNonce nonce;
    const Bytes iv = from_hex(v.iv);
    std::copy(iv.begin(), iv.end(), nonce.begin());
    auto whole = seal_bytes_with_nonce(key, nonce, from_hex(v.plain));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(*whole, blob_of(v));

    auto sealer = SealedSealer::start(key, nonce);
    ASSERT_TRUE(sealer) << sealer.error();
    EXPECT_EQ(sealer->nonce(), nonce);
    Bytes data = from_hex(v.plain);
    // The halves are 0+0, 8+8 and 32+32 bytes across the three vectors, so the 16-byte case splits
    // mid-block and the sealer must carry its position between calls.
    const std::size_t half = data.size() / 2;
    ASSERT_TRUE(sealer->seal(std::span(data).first(half)));
    ASSERT_TRUE(sealer->seal(std::span(data).subspan(half)));
    auto tag = sealer->finish();
    ASSERT_TRUE(tag) << tag.error();
    // seal encrypts each span in place, so data now holds the ciphertext, and finish returns only
    // the tag.
    EXPECT_EQ(data, from_hex(v.cipher));
    EXPECT_EQ(Bytes(tag->begin(), tag->end()), from_hex(v.tag));
  }
}

TEST(SealedBlob, SealsWithAFreshNonceEachTime) {
  Bytes key = random_bytes(32);
  Bytes plain = from_hex("00112233445566778899");
  auto a = seal_bytes(key, plain);
  auto b = seal_bytes(key, plain);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), plain.size() + kSealedOverhead);
  // The two blobs differ only because each call draws its own nonce; both still open to the same
  // plaintext.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(open_sealed(key, *a).value(), plain);
  EXPECT_EQ(open_sealed(key, *b).value(), plain);
}

TEST(SealedBlob, EmptyPlaintextGivesTheShortestBlob) {
  Bytes key = random_bytes(32);
  auto blob = seal_bytes(key, {});
  ASSERT_TRUE(blob);
  // 28 is the 12-byte nonce plus the 16-byte tag, with no ciphertext bytes between them.
  EXPECT_EQ(blob->size(), 28u);
  auto plain = open_sealed(key, *blob);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
}

TEST(SealedBlob, RejectsShortAndForeignBlobs) {
  Bytes key = random_bytes(32);
  EXPECT_EQ(open_sealed(key, random_bytes(27)).error(), "密文数据不完整");
  EXPECT_EQ(open_sealed(key, {}).error(), "密文数据不完整");
  // 28 random bytes pass the length check, so this blob fails at the tag instead; a wrong key
  // below gets the same message.
  EXPECT_EQ(open_sealed(key, random_bytes(28)).error(), "解密失败，密钥可能不正确");
  auto blob = seal_bytes(key, from_hex("0102030405"));
  ASSERT_TRUE(blob);
  EXPECT_EQ(open_sealed(random_bytes(32), *blob).error(), "解密失败，密钥可能不正确");
}

TEST(SealedBlob, AnyFlippedBitFailsToOpen) {
  Bytes key = random_bytes(32);
  auto blob = seal_bytes(key, from_hex("000102030405060708090a0b0c0d0e0f10"));
  ASSERT_TRUE(blob);
  // The 17-byte plaintext gives a 45-byte blob and 360 single-bit flips; flips in the nonce, the
  // ciphertext and the tag all fail authentication.
  for (std::size_t byte = 0; byte < blob->size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = *blob;
      damaged[byte] ^= static_cast<std::uint8_t>(1 << bit);
      auto opened = open_sealed(key, damaged);
      ASSERT_FALSE(opened) << "byte " << byte << " bit " << bit;
      EXPECT_EQ(opened.error(), "解密失败，密钥可能不正确");
    }
  }
}

TEST(SealedBlob, LargePlaintextRoundTrips) {
  Bytes key = random_bytes(32);
  // 3 MiB plus 7 bytes ends on a partial 16-byte block.
  Bytes plain = random_bytes(3 * 1024 * 1024 + 7);
  auto blob = seal_bytes(key, plain);
  ASSERT_TRUE(blob);
  EXPECT_EQ(open_sealed(key, *blob).value(), plain);
}

// Sealing and opening where the bytes lie give the same blobs as the copying forms: the
// published vectors open in place, and a blob framed from seal_in_place opens either way.
TEST(SealedBlobInPlace, MatchesTheCopyingForms) {
  for (const auto& v : kVectors) {
    Bytes blob = blob_of(v);
    auto plain = open_sealed_in_place(from_hex(v.key), blob);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(Bytes(plain->begin(), plain->end()), from_hex(v.plain));
    // The plaintext is a view into the blob starting just after the nonce, not a copy.
    EXPECT_EQ(plain->data(), blob.data() + kSealedNonceSize);
  }
  Bytes key = random_bytes(32);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3 * 1024 * 1024 + 7}}) {
    const Bytes original = random_bytes(size);
    Bytes data = original;
    auto frame = seal_in_place(key, data);
    ASSERT_TRUE(frame) << frame.error();
    // An empty buffer has nothing to encrypt, so only non-empty data must change.
    if (size > 0) {
      EXPECT_NE(data, original);
    }
    // seal_in_place returns the nonce and tag in the frame; placing them around the buffer
    // rebuilds the copying form's layout.
    Bytes blob(frame->nonce.begin(), frame->nonce.end());
    blob.insert(blob.end(), data.begin(), data.end());
    blob.insert(blob.end(), frame->tag.begin(), frame->tag.end());
    EXPECT_EQ(open_sealed(key, blob).value(), original);
  }
}

TEST(SealedBlobInPlace, FailuresLeaveNoPlaintextBehind) {
  Bytes key = random_bytes(32);
  const Bytes plain(64, 0x5a);
  auto sealed = seal_bytes(key, plain);
  ASSERT_TRUE(sealed);
  // A wrong tag: decryption has already run over the buffer, which must then hold zeros only.
  Bytes damaged = *sealed;
  damaged.back() ^= 1;
  auto opened = open_sealed_in_place(key, damaged);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "解密失败，密钥可能不正确");
  EXPECT_EQ(Bytes(damaged.begin() + kSealedNonceSize, damaged.end() - kSealedTagSize),
            Bytes(plain.size(), 0));
  Bytes short_blob = random_bytes(27);
  // Too short to hold a nonce and a tag, so it fails before any decryption runs.
  EXPECT_EQ(open_sealed_in_place(key, short_blob).error(), "密文数据不完整");
  // A key of the wrong size seals nothing and leaves nothing readable.
  Bytes data = plain;
  auto frame = seal_in_place(random_bytes(16), data);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error(), "加密失败: invalid key length");
  EXPECT_EQ(data, Bytes(plain.size(), 0));
}

}  // namespace
}  // namespace zk
