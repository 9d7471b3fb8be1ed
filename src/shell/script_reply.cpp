/*
 * Keeps a script-message reply and its JavaScript context referenced until the answer goes back,
 * and turns a C++ string into a JavaScript string for that reply.
 */
#include "shell/script_reply.h"

#include <utility>

namespace zk::shell {

HeldReply::HeldReply(JSCContext* js, WebKitScriptMessageReply* reply)
    : js_(JSC_CONTEXT(g_object_ref(js))), reply_(webkit_script_message_reply_ref(reply)) {}

// Moving leaves the source null, so only one destructor drops the references.
HeldReply::HeldReply(HeldReply&& other) noexcept
    : js_(std::exchange(other.js_, nullptr)), reply_(std::exchange(other.reply_, nullptr)) {}

HeldReply::~HeldReply() {
  if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
  if (js_ != nullptr) g_object_unref(js_);
}

void return_text(JSCContext* js, WebKitScriptMessageReply* to, std::string text) {
  // The string moves to the heap and the GBytes frees it, so the bytes stay valid for as long as
  // they are held.
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  JSCValue* result = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(to, result);
  g_object_unref(result);
}

}  // namespace zk::shell
