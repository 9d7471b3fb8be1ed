/*
 * Answers each window command by name. dispatch_command finds the name in kCommands, fetches
 * AppState from the shell's registry when the entry asks for it, builds an ArgumentReader over the
 * request's JSON and binary arguments, and runs the body with a Call that bundles all four. Each
 * body reads its arguments in order, stops at the first bad one, hands the values to an app or
 * store function and turns that function's Result into a reply through one of the answer helpers.
 * An exception thrown by a body becomes an internal-error reply instead of leaving the dispatcher.
 */
#include "app/dispatcher.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "app/app_state.h"
#include "app/auth_commands.h"
#include "app/file_commands.h"
#include "app/record_commands.h"
#include "app/recovery_commands.h"
#include "app/replies.h"
#include "format/argument_reader.h"
#include "format/json_string.h"
#include "store/attachment_store.h"
#include "store/custom_fields.h"
#include "store/item_commands.h"

namespace zk {
namespace {

using app::ArgumentReader;
using calls::InvokeResponse;

// open_file returns this when the shell gave no file opener, before any row is looked up.
constexpr const char* kNoOpenerText = "打开文件失败: 没有可用的默认应用启动方式";
// When a body throws, the reply is this prefix followed by the exception's what() text, or by
// "unknown exception" when it is not a std::exception.
constexpr const char* kInternalErrorText = "内部错误: ";

// Gives every body the one signature that kCommands stores. The references are valid only for the
// one dispatch_command call that builds the Call.
struct Call {
  calls::AppHandle& app;
  AppState* state;  // null only for the command that takes no state
  ArgumentReader& args;
  calls::InvokeRequest& request;
};

// A Status carries no payload, so success answers with the null reply and failure answers with the
// status's own error text.
InvokeResponse answer(const Status& status) {
  return status ? app::success_reply(std::string(app::kNullReply))
                : app::error_reply(status.error());
}

// On success `encode` appends the value's JSON to an empty string, and that string becomes the
// reply. On failure the error passes through and `encode` is never called.
template <class T, class Encode>
InvokeResponse answer(Result<T>&& result, Encode encode) {
  if (!result) return app::error_reply(result.error());
  std::string json;
  encode(*result, json);
  return app::success_reply(std::move(json));
}

// Encoder for a Result<std::string> whose text goes back as one JSON string, as the path chosen in
// save_recovery_file does.
void encode_text(const std::string& text, std::string& out) { append_json_string(out, text); }

// Writes a JSON array with a comma before every element but the first, so an empty vector gives
// `[]`.
void encode_item_files(const std::vector<ItemFile>& files, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ',';
    serialize_item_file(files[i], out);
  }
  out += ']';
}

// A recovery file's text holds the recovery key: only the reply keeps it. The reply's room is
// taken at once (a recovery file escapes only its quotes), so growing leaves no copy behind.
InvokeResponse answer_secret(Result<std::string>&& text) {
  if (!text) return app::error_reply(text.error());
  // The recovery text is wiped on return. It is not wiped on the error path above, where no text
  // was produced.
  const WipedOnExit wiped(*text);
  std::string json;
  // Each escaped quote takes two bytes, so twice the size plus the two enclosing quotes fits any
  // such text. For example, 200 characters need at most 402 bytes.
  json.reserve(text->size() * 2 + 2);
  append_json_string(json, *text);
  return app::success_reply(std::move(json));
}

// Declares `var` from one argument read and, on failure, returns that read's error reply from the
// enclosing body. Arguments are read top to bottom, so the first bad one is the one reported and
// the later ones are never read.
#define ZK_ARG(var, expr) \
  auto var = (expr);      \
  if (!var) return app::error_reply(var.error())

InvokeResponse get_auth_state(Call& call) {
  auto vault = map_lock_error(call.state->vault);
  if (!vault) return app::error_reply(vault.error());
  // Only the flag is copied out. The vault lock is released before the reply is built, so no other
  // command waits on that work.
  const bool has_password = (*vault)->has_password;
  vault->release();
  return app::success_reply(app::auth_state_reply(has_password));
}

InvokeResponse open_vault(Call& call) { return answer(app::open_vault(*call.state)); }

InvokeResponse verify_password(Call& call) {
  ZK_ARG(password, call.args.text("password"));
  // The password copy is wiped when the body returns, whether the command succeeded or not. The
  // other password commands below follow the same rule.
  const WipedOnExit wiped(*password);
  return answer(app::verify_password(*call.state, *password));
}

InvokeResponse set_password(Call& call) {
  ZK_ARG(password, call.args.text("password"));
  const WipedOnExit wiped(*password);
  // A successful set_password yields the recovery file's text, so its reply goes through
  // answer_secret and not a plain encoder.
  return answer_secret(app::set_password(*call.state, *password));
}

InvokeResponse remove_password(Call& call) {
  ZK_ARG(password, call.args.text("password"));
  const WipedOnExit wiped(*password);
  return answer(app::remove_password(*call.state, *password));
}

InvokeResponse generate_recovery_file(Call& call) {
  ZK_ARG(password, call.args.text("password"));
  const WipedOnExit wiped(*password);
  return answer_secret(app::generate_recovery_file(*call.state, *password));
}

InvokeResponse save_recovery_file(Call& call) {
  ZK_ARG(content, call.args.text("content"));
  const WipedOnExit wiped(*content);
  // This body runs with a null `state` and uses only the dialogs. A null dialogs pointer makes
  // save_recovery_file answer as a cancelled save.
  return answer(app::save_recovery_file(call.app.services.dialogs.get(), *content), encode_text);
}

InvokeResponse recover_with_file(Call& call) {
  // With no dialogs, recover_with_file fails with the cancelled-open text before it takes any
  // lock.
  return answer(app::recover_with_file(*call.state, call.app.services.dialogs.get()));
}

InvokeResponse list_items(Call& call) {
  ZK_ARG(category, call.args.text("category"));
  ZK_ARG(search, call.args.optional_text("search"));
  auto listed = zk::list_items(*call.state, *category, *search);
  if (!listed) return app::error_reply(listed.error());
  // list_items already returns the reply's JSON text, so it is passed on as it is, with no
  // encoder.
  return app::success_reply(std::move(*listed));
}

InvokeResponse get_item(Call& call) {
  ZK_ARG(id, call.args.integer("id"));
  return answer(zk::get_item(*call.state, *id),
                [](const Item& item, std::string& out) { serialize_item(item, out); });
}

// The `input` argument through the records' own decoder, framed like every argument failure.
Result<ItemInput> item_input(ArgumentReader& args) {
  // A missing `input` keeps the reader's own error. A value that fails to decode is framed by
  // args.failure under the `input` name.
  auto value = args.value("input");
  if (!value) return fail(std::move(value.error()));
  auto input = deserialize_item_input(**value);
  if (!input) return fail(args.failure("input", input.error()));
  return input;
}

InvokeResponse create_item(Call& call) {
  ZK_ARG(input, item_input(call.args));
  // The new row's id becomes the reply through create_item_reply.
  return answer(zk::create_item(*call.state, *input),
                [](std::int64_t id, std::string& out) { out += app::create_item_reply(id); });
}

InvokeResponse update_item(Call& call) {
  ZK_ARG(id, call.args.integer("id"));
  ZK_ARG(input, item_input(call.args));
  return answer(zk::update_item(*call.state, *id, *input));
}

InvokeResponse delete_item(Call& call) {
  ZK_ARG(id, call.args.integer("id"));
  return answer(zk::delete_item(*call.state, *id));
}

InvokeResponse list_custom_fields(Call& call) {
  ZK_ARG(category, call.args.text("category"));
  return answer(zk::list_custom_fields(*call.state, *category), serialize_custom_field_list);
}

InvokeResponse save_custom_field(Call& call) {
  auto value = call.args.value("def");
  if (!value) return app::error_reply(value.error());
  auto def = deserialize_custom_field_def(**value);
  // Follows the same two-step rule as item_input, but for the `def` argument, decoded by the
  // custom-field decoder.
  if (!def) return app::error_reply(call.args.failure("def", def.error()));
  return answer(zk::save_custom_field(*call.state, *def));
}

InvokeResponse delete_custom_field(Call& call) {
  ZK_ARG(id, call.args.integer("id"));
  ZK_ARG(category, call.args.text("category"));
  ZK_ARG(field_key, call.args.text("fieldKey"));
  return answer(zk::delete_custom_field(*call.state, *id, *category, *field_key));
}

InvokeResponse list_files(Call& call) {
  ZK_ARG(item_id, call.args.integer("itemId"));
  return answer(zk::list_files(*call.state, *item_id), encode_item_files);
}

InvokeResponse add_file(Call& call) {
  ZK_ARG(item_id, call.args.integer("itemId"));
  ZK_ARG(file_name, call.args.text("fileName"));
  ZK_ARG(bytes, call.args.byte_array("bytes"));
  // The attachment's bytes come from the request's byte_array read of `bytes`. The new file's row
  // is serialized as the reply.
  return answer(zk::add_file(*call.state, *item_id, *file_name, **bytes), serialize_item_file);
}

InvokeResponse delete_file(Call& call) {
  ZK_ARG(file_id, call.args.integer("fileId"));
  return answer(zk::delete_file(*call.state, *file_id));
}

// The reply goes to the window as it is written, when the window reads it so; whole otherwise.
InvokeResponse read_file_base64(Call& call) {
  ZK_ARG(file_id, call.args.integer("fileId"));
  GrowingText whole;
  // When the request carries its own answer_text, the URL goes there so the window can read it as
  // it grows. Otherwise it goes into the local `whole`.
  GrowingText& reply = call.request.answer_text ? *call.request.answer_text : whole;
  if (auto written = write_data_url(*call.state, *file_id, DataUrlForm::json_string, reply);
      !written) {
    return app::error_reply(written.error());
  }
  // With a reader attached, the text has already been delivered, so the reply body is left empty.
  // Otherwise the whole JSON string is taken out as the reply.
  return app::success_reply(reply.has_reader() ? std::string() : reply.take());
}

InvokeResponse open_file(Call& call) {
  ZK_ARG(file_id, call.args.integer("fileId"));
  platform::FileOpener* opener = call.app.services.opener.get();
  // Checked first, so a missing opener never touches the database lock or the file.
  if (opener == nullptr) return app::error_reply(kNoOpenerText);
  return answer(zk::open_file(*call.state, *opener, *file_id));
}

#undef ZK_ARG

// `takes_state` false lets a command run when no AppState is registered; its body then gets a Call
// whose `state` is null.
struct Command {
  std::string_view name;
  bool takes_state;
  InvokeResponse (*body)(Call&);
};

// Searched in order by exact name, and the first match wins. A new command needs a body above and
// a row here, with the array's count raised to match.
constexpr std::array<Command, 21> kCommands{{
    {"get_auth_state", true, get_auth_state},
    {"open_vault", true, open_vault},
    {"verify_password", true, verify_password},
    {"set_password", true, set_password},
    {"remove_password", true, remove_password},
    {"generate_recovery_file", true, generate_recovery_file},
    {"save_recovery_file", false, save_recovery_file},
    {"recover_with_file", true, recover_with_file},
    {"list_items", true, list_items},
    {"get_item", true, get_item},
    {"create_item", true, create_item},
    {"update_item", true, update_item},
    {"delete_item", true, delete_item},
    {"list_custom_fields", true, list_custom_fields},
    {"save_custom_field", true, save_custom_field},
    {"delete_custom_field", true, delete_custom_field},
    {"list_files", true, list_files},
    {"add_file", true, add_file},
    {"delete_file", true, delete_file},
    {"read_file_base64", true, read_file_base64},
    {"open_file", true, open_file},
}};

// The reply for a command that needs AppState when the registry holds none; it names the command.
std::string state_missing_text(std::string_view command) {
  std::string out = "state not managed for argument `state` of command `";
  out += command;
  out += "`: the setup hook has not registered the application state";
  return out;
}

}  // namespace

std::optional<calls::InvokeResponse> dispatch_command(calls::AppHandle& app,
                                                      calls::InvokeRequest& request) {
  const auto command = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const Command& c) { return c.name == request.name; });
  // nullopt leaves the caller to answer that the command was not found.
  if (command == kCommands.end()) return std::nullopt;

  AppState* state = nullptr;
  if (command->takes_state) {
    // Looked up only for commands that need it, so save_recovery_file still answers when AppState
    // is missing.
    state = app.states.try_get<AppState>();
    if (state == nullptr) return app::error_reply(state_missing_text(command->name));
  }

  // A body that throws has already poisoned the locks it held while unwinding; the page still gets
  // an answer and the program keeps running.
  try {
    // The reader is built inside the try, so anything its construction throws also becomes an
    // internal-error reply.
    ArgumentReader args(command->name, request.args_json, request.binary_args);
    Call call{app, state, args, request};
    return command->body(call);
  } catch (const std::exception& e) {
    return app::error_reply(std::string(kInternalErrorText) + e.what());
  } catch (...) {
    return app::error_reply(std::string(kInternalErrorText) + "unknown exception");
  }
}

}  // namespace zk
