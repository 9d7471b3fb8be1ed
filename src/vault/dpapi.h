// Protection of the data key by the current user's key, in place of the Windows data-protection
// API: the bytes are sealed under a per-user 32-byte key held by the desktop's Secret Service
// when the session has one, else by a private key file. The blob's header names the store that
// made it, and it is opened from that store only. A blob of another user's key fails to open.
#pragma once

#include "common/bytes.h"
#include "common/result.h"

namespace zk {

inline constexpr const char* kDpapiProtectFailedText = "DPAPI 加密失败";
inline constexpr const char* kDpapiUnprotectFailedText = "DPAPI 解密失败";

Result<Bytes> dpapi_protect(ByteView plaintext);
Result<SecretBytes> dpapi_unprotect(ByteView blob);

}  // namespace zk
