// The protocol between the page's bridge scripts and the shell, named once. The scripts
// (src/shell/bridge/scripts) get these values at build time (tools/bridge_scripts_gen.cpp):
// nothing here is written again on either side.
//
// The relay, a script in an isolated world, alone holds the invoke key and the message handlers,
// one per kind of message below. Every message is the key, "\n" and the message's own text.
// The page's world reaches the relay through DOM events: kCallEvent or kUploadEvent with the
// page's number for the request, "\n" and the message; the relay passes the shell's answer back
// on the request's own reply event (kReplyEvent followed by that number).
//
// A call (kCallHandler). The page's `window.__ZANDELL__.invoke(cmd, args)` sends the call as
// three lines (see call_wire.h): the name, the byte arrays, the other arguments. The shell's
// reply to that message is the call's answer, always, in one of the kinds below.
//
// Its byte arrays (kUploadHandler). A call with byte arrays first opens an upload: its message
// is the list of the arrays' keys and lengths, and its reply a one-time ticket, which the call
// then names in place of the list; later calls wait behind it, so calls keep the order they
// were made in. The call goes to its command at once. The page POSTs the arrays to kInvokePath
// in pieces of at most kUploadPiece bytes, kUploadLanes under way at a time, each naming the
// ticket (kUploadHeader), its array by place (kPartHeader) and its offset in it
// (kOffsetHeader). A piece's response only acknowledges it: 202 when taken, 422 with the error
// value when refused (the command waiting for the bytes fails with the same text). A page that
// cannot send the bytes fires kDropEvent with the ticket and the relay sends it on
// kDropHandler: the command waiting for them fails at once. A sender that goes silent is given
// up after ArrivingBytes::kStallLimit.
//
// A long answer (kPieceHandler). An answer of kAnswerPiece bytes or more is replied
// kReplyPieces, its own kind (kReplyValue or kReplyError) and a token; the relay then sends the
// token, kAnswerAhead messages under way, each replied with the next piece of at most
// kAnswerPiece bytes cut on a character boundary, an empty piece after the last. A command that
// writes its answer as it goes starts the same way before it has finished.
#pragma once

#include <cstddef>
#include <string_view>

namespace zk::shell {

// What the shell's reply to a call (or to the opening of an upload) starts with.
inline constexpr char kReplyError = '0';   // then the JSON error value
inline constexpr char kReplyValue = '1';   // then the JSON text of the value
inline constexpr char kReplyPieces = '2';  // then kReplyValue or kReplyError, and the token

// The relay's script world and its message handlers, one per kind of message.
inline constexpr std::string_view kRelayWorldName = "zandell-relay";
inline constexpr std::string_view kCallHandler = "zandellCall";
inline constexpr std::string_view kUploadHandler = "zandellUpload";
inline constexpr std::string_view kPieceHandler = "zandellPiece";
inline constexpr std::string_view kDropHandler = "zandellDrop";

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
inline constexpr std::string_view kUploadEvent = "zandell:upload";
inline constexpr std::string_view kReplyEvent = "zandell:reply:";
inline constexpr std::string_view kDropEvent = "zandell:drop";

}  // namespace zk::shell
