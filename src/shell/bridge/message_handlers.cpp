#include "shell/bridge/message_handlers.h"

#include <string>
#include <utility>

#include "common/bytes.h"
#include "shell/app_scheme.h"
#include "shell/bridge/protocol.h"
#include "shell/bridge/script_reply.h"

namespace zk::shell {

Status MessageHandlers::register_on(WebKitUserContentManager* content, WebKitWebView* view) {
  view_ = view;
  const std::string world(kRelayWorldName);
  for (const auto& [name, entry] : {
           std::pair{kCallHandler, Entry{&BridgeRouter::call}},
           std::pair{kUploadHandler, Entry{&BridgeRouter::upload}},
           std::pair{kPieceHandler, Entry{&BridgeRouter::answer_piece}},
           std::pair{kDropHandler, Entry{&BridgeRouter::drop}},
       }) {
    const std::string handler(name);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, handler.c_str(), world.c_str())) {
      return fail("the bridge's message handler " + handler + " could not be registered");
    }
    Kind* kind = kinds_.emplace_back(std::make_unique<Kind>(Kind{this, entry})).get();
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                       const Kind& kind = *static_cast<const Kind*>(data);
                       kind.handlers->received(kind, value, reply);
                       return TRUE;
                     }),
                     kind);
  }
  return {};
}

void MessageHandlers::received(const Kind& kind, JSCValue* value, WebKitScriptMessageReply* reply) {
  // The answer is built in the context the message came from and copied to the page from there.
  auto to = std::make_unique<ScriptMessageReply>(jsc_value_get_context(value), reply);
  if (!jsc_value_is_string(value) || !shows_app_page(view_)) {
    router_.refuse("invalid bridge call: not a call of the app's page", std::move(to));
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  // A call may carry a password: no copy of it here outlives the call's own, which the
  // dispatcher wipes once the command has answered.
  secure_wipe(text, message.size());
  g_free(text);
  (router_.*kind.entry)(message, std::move(to));
  wipe_text(message);
}

}  // namespace zk::shell
