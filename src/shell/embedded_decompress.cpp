/*
 * Unpacks an embedded file; the result counts only when Brotli succeeds and yields exactly the
 * recorded size, otherwise nothing.
 */
#include <brotli/decode.h>

#include "shell/embedded_files.h"

namespace zk::shell {

std::optional<Bytes> decompress(const EmbeddedFile& file) {
  Bytes out(file.size);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zk::shell
