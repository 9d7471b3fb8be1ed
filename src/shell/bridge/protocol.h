// The protocol between the page's bridge scripts and the shell, named once. The scripts
// (src/shell/scripts) get these values at build time (tools/bridge_scripts_gen.cpp): nothing
// here is written again on either side.
//
// A call. The page's `window.__ZANDELL__.invoke(cmd, args)` hands the call, as a DOM event
// (kCallEvent), to the relay: a script in an isolated world, the only holder of the invoke key
// and of the message handler. The relay posts it to the shell as the key, "\n" and three lines
// (see bridge_call.h): the name, the byte arrays' keys and lengths, the other arguments. The shell
// replies to that message with one of the kinds below; the relay passes the outcome back on the
// call's own reply event (kReplyEvent followed by the page's number for the call).
//
// Its uploaded bytes. A call that declares byte arrays is answered kReplyUpload and a one-time
// ticket, and goes to its command at once. The page then POSTs the arrays to kInvokePath in
// pieces of at most kUploadPiece bytes, kUploadLanes under way at a time, each naming the ticket
// (kUploadHeader), its array by place (kPartHeader) and its offset in it (kOffsetHeader). Each
// piece is answered 202 except the one that completes the arrays, whose answer (200 with the
// value, 422 with the error) is the call's. A page that cannot send the bytes fires kDropEvent
// with the ticket, and the relay sends kDropRequest and the ticket: the command waiting for
// them fails at once. A sender that goes silent is given up after ArrivingBytes::kStallLimit.
//
// A long answer. An answer of kAnswerPiece bytes or more is replied kReplyPieces, its own kind
// (kReplyValue or kReplyError) and a token; the relay then asks for its text with kPieceRequest
// and the token, kAnswerAhead requests under way, each taking the next piece of at most
// kAnswerPiece bytes cut on a character boundary, an empty piece after the last. A command
// that writes its answer as it goes starts the same way before it has finished.
#pragma once

#include <cstddef>
#include <string_view>

namespace zk::shell {

// What the shell's reply to a call message starts with.
inline constexpr char kReplyError = '0';   // then the JSON error value
inline constexpr char kReplyValue = '1';   // then the JSON text of the value
inline constexpr char kReplyPieces = '2';  // then kReplyValue or kReplyError, and the token
inline constexpr char kReplyUpload = '3';  // then the ticket for the call's byte arrays

// Messages of the relay's own that follow the invoke key and "\n".
inline constexpr std::string_view kPieceRequest = "piece ";  // then the answer's token
inline constexpr std::string_view kDropRequest = "drop ";    // then the upload's ticket

// The relay's script world and the message handler registered in it.
inline constexpr std::string_view kRelayWorldName = "zandell-relay";
inline constexpr std::string_view kMessageHandlerName = "zandell";

// The upload of byte arrays. Requests under kBridgePathPrefix are bridge calls, never files.
inline constexpr std::string_view kBridgePathPrefix = "/__zandell__/";
inline constexpr std::string_view kInvokePath = "/__zandell__/invoke";
static_assert(kInvokePath.starts_with(kBridgePathPrefix));
inline constexpr std::string_view kUploadHeader = "X-Zandell-Upload";
inline constexpr std::string_view kPartHeader = "X-Zandell-Part";
inline constexpr std::string_view kOffsetHeader = "X-Zandell-Offset";
// WebKit moves a few megabytes at a time much faster than one large body; with several under
// way it copies the next pieces while the answer to one is on its way.
inline constexpr std::size_t kUploadPiece = std::size_t{2} << 20;
inline constexpr std::size_t kUploadLanes = 6;

// Long answers: shorter ones go whole, in the reply itself.
inline constexpr std::size_t kAnswerPiece = std::size_t{1} << 20;
inline constexpr std::size_t kAnswerAhead = 4;

// The DOM events between the page's world and the relay's.
inline constexpr std::string_view kCallEvent = "zandell:call";
inline constexpr std::string_view kReplyEvent = "zandell:reply:";
inline constexpr std::string_view kDropEvent = "zandell:drop";

}  // namespace zk::shell
