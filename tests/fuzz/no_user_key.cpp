// The recovery reader's source also holds the switch back to user-key protection, which the
// fuzz targets never take: this keeps the Secret Service and its libraries out of them.
#include "vault/dpapi.h"

namespace zk {

Result<Bytes> dpapi_protect(ByteView) { return fail(kDpapiProtectFailedText); }
Result<SecretBytes> dpapi_unprotect(ByteView) { return fail(kDpapiUnprotectFailedText); }

}  // namespace zk
