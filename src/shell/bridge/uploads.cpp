/*
 * Keeps each open upload under a random ticket from its opening to its end. open declares the
 * arrays, give hands them to the call that names the ticket, and piece fills them. end, finish and
 * end_all abandon them with a reason. An entry leaves the map once it has been given and is either
 * complete or ended.
 */
#include "shell/bridge/uploads.h"

#include <utility>

#include "shell/bridge/call_wire.h"

namespace zk::shell {

Result<std::string> Uploads::open(std::string_view list) {
  auto declared = read_byte_array_list(list);
  if (!declared) return std::unexpected(declared.error());
  auto arrays = ByteArrayUpload::open(*declared);
  if (!arrays) return std::unexpected(arrays.error());
  std::string ticket = make_invoke_key();
  // The ticket is a fresh invoke key of 32 hex digits, and try_emplace leaves any entry already
  // under it in place.
  open_.try_emplace(ticket, std::move(*arrays));
  return ticket;
}

Status Uploads::give(std::string_view ticket, calls::InvokeRequest& request) {
  const auto upload = open_.find(ticket);
  if (upload == open_.end() || upload->second.given) {
    return invalid_call("no upload " + std::string(ticket) + " is open");
  }
  upload->second.given = true;
  upload->second.arrays.give_to(request);
  // Nothing more will come for an ended or complete upload, so once it has been given it has no
  // reason to stay.
  if (upload->second.ended || upload->second.arrays.complete()) open_.erase(upload);
  return {};
}

Status Uploads::piece(const PieceHeaders& headers, const ByteArrayUpload::BodyReader& body) {
  // Once every byte has come the command has them: a piece more belongs to no call.
  const auto upload = headers.ticket ? open_.find(*headers.ticket) : open_.end();
  if (upload == open_.end() || upload->second.ended) {
    return invalid_call("no call is waiting for these bytes");
  }
  ByteArrayUpload& arrays = upload->second.arrays;
  auto read =
      headers.part && headers.offset
          ? arrays.read_piece(static_cast<std::size_t>(*headers.part), *headers.offset, body)
          : invalid_call("a piece without its place");
  if (!read) {
    // The command stops with the same text.
    finish(upload, read.error());
    return read;
  }
  // A complete upload that has not been given yet stays, so the call that names it can still take
  // the bytes.
  if (arrays.complete() && upload->second.given) open_.erase(upload);
  return {};
}

void Uploads::end(std::string_view ticket, const std::string& why) {
  if (const auto upload = open_.find(ticket); upload != open_.end() && !upload->second.ended) {
    finish(upload, why);
  }
}

void Uploads::finish(Iterator upload, const std::string& why) {
  upload->second.arrays.abandon(why);
  if (upload->second.given) {
    open_.erase(upload);
  } else {
    // Kept so that give can still hand the abandoned arrays to the call that names the ticket.
    upload->second.ended = true;
  }
}

void Uploads::end_all() {
  const std::string gone = invalid_call("the page went away").error();
  for (auto& [ticket, upload] : open_) upload.arrays.abandon(gone);
  open_.clear();
}

}  // namespace zk::shell
