/*
 * Wraps WebKit's reply to one script message: the constructor takes a reference on the message's
 * JavaScript context and on the reply, the destructor drops both, and text and view each hand give
 * a GBytes that becomes a JavaScript string in that context.
 */
#include "shell/bridge/script_reply.h"

#include <utility>

namespace zk::shell {

ScriptMessageReply::ScriptMessageReply(JSCContext* js, WebKitScriptMessageReply* reply)
    : js_(JSC_CONTEXT(g_object_ref(js))), reply_(webkit_script_message_reply_ref(reply)) {}

ScriptMessageReply::~ScriptMessageReply() {
  webkit_script_message_reply_unref(reply_);
  g_object_unref(js_);
}

void ScriptMessageReply::give(GBytes* bytes) {
  JSCValue* result = jsc_value_new_string_from_bytes(js_, bytes);
  // The JavaScript string is already made here, so give drops the reference it was handed.
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, result);
  g_object_unref(result);
}

void ScriptMessageReply::text(std::string text) {
  // The heap string lives until GLib frees the bytes, when the free function deletes it.
  auto* owned = new std::string(std::move(text));
  give(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned));
}

void ScriptMessageReply::view(std::string_view text) {
  // Static bytes are never freed by GLib, so `text` must stay valid while give converts it.
  give(g_bytes_new_static(text.data(), text.size()));
}

void ScriptMessageReply::error(const std::string& message) {
  webkit_script_message_reply_return_error_message(reply_, message.c_str());
}

}  // namespace zk::shell
