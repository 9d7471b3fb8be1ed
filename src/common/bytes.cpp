#include "common/bytes.h"

#include <openssl/crypto.h>

namespace zk {

void secure_wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

void wipe_text(std::string& text) {
  // Growing to the capacity never reallocates, and makes the unused room part of the text, where
  // earlier, longer content may still lie.
  text.resize(text.capacity());
  secure_wipe(text.data(), text.size());
  text.clear();
}

}  // namespace zk
