// The uploads the page has open, by ticket: the byte arrays of calls, which the page sends as
// POSTs of pieces (protocol.h) while their commands already run. An upload is opened with the
// arrays' keys and lengths, given once to the call that names its ticket, and ends when its
// last byte has come, or is ended sooner: the page could not send the bytes, a piece was
// refused, the call has its answer, the page went away. A command waiting for the bytes of an
// upload ended sooner fails with the reason. The call's message and the pieces travel apart, so
// either may come first: an upload that ends before its call has come waits for it, and its
// command then fails at once. Main thread only; owned by the router.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "calls/invoke.h"
#include "common/result.h"
#include "shell/bridge/byte_array_upload.h"

namespace zk::shell {

class Uploads {
 public:
  // What a piece's POST says about itself, from its headers; absent where a header is missing
  // or malformed.
  struct PieceHeaders {
    std::optional<std::string> ticket;
    std::optional<std::uint64_t> part;
    std::optional<std::uint64_t> offset;
  };

  Uploads() = default;
  Uploads(const Uploads&) = delete;
  Uploads& operator=(const Uploads&) = delete;
  // Whatever is still open ends as if the page had gone away.
  ~Uploads() { end_all(); }

  // Opens an upload of the arrays `list` declares (call_wire.h); its ticket, or what is wrong.
  Result<std::string> open(std::string_view list);
  // Gives `request` the arrays of the upload `ticket`, once: "invalid bridge call: no upload
  // {ticket} is open" when there is none, or it was given already.
  Status give(std::string_view ticket, calls::InvokeRequest& request);
  // Reads a piece into its upload. The error refuses the piece ("invalid bridge call: no call is
  // waiting for these bytes", or what is wrong with it), and has ended the upload with it.
  Status piece(const PieceHeaders& headers, const ByteArrayUpload::BodyReader& body);
  // Ends the upload `ticket` if it is still open: its command, waiting for the bytes, gets `why`.
  void end(std::string_view ticket, const std::string& why);
  // Ends every upload: "invalid bridge call: the page went away".
  void end_all();

 private:
  struct Open {
    explicit Open(ByteArrayUpload a) : arrays(std::move(a)) {}
    ByteArrayUpload arrays;
    bool given = false;  // to the call that named it
    bool ended = false;  // before its call came: no more pieces, and the call fails
  };
  using Iterator = std::map<std::string, Open, std::less<>>::iterator;
  // Abandons the arrays with `why`; the upload goes unless its call is still to come.
  void finish(Iterator upload, const std::string& why);
  std::map<std::string, Open, std::less<>> open_;
};

}  // namespace zk::shell
