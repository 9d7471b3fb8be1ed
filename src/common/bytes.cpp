#include "common/bytes.h"

#include <openssl/crypto.h>

namespace zk {

void secure_wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace zk
