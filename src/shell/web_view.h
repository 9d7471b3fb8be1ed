// The web view of one window, locked to the app's own origin: the app scheme serves the embedded
// front end and takes binary bridge calls, the bridge scripts go into the top frame only, every
// navigation elsewhere and every new window is refused, and there is no context menu, no
// inspector and no permission prompt. Website data lives in the program's own state folder.
// Main thread only; one per window, alive until the process ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/growing_text.h"
#include "common/result.h"
#include "shell/answer_pieces.h"
#include "shell/byte_array_upload.h"
#include "shell/context.h"
#include "shell/invoke_queue.h"
#include "shell/script_reply.h"

namespace zk::shell {

// Receives every call the page made through the bridge, with the way to answer it.
using CallSink = std::function<void(InvokeRequest, InvokeQueue::Reply)>;

struct WebViewOptions {
  const AppContext* context = nullptr;
  const WindowConfig* window = nullptr;
  std::string invoke_key;
  bool open_links = false;
  bool automation = false;          // created as controlled by a WebDriver session
  std::filesystem::path data_dir;   // website data (local storage)
  std::filesystem::path cache_dir;  // web caches
  CallSink on_call;
};

class AppWebView {
 public:
  static Result<std::unique_ptr<AppWebView>> create(WebViewOptions options);
  AppWebView(const AppWebView&) = delete;
  AppWebView& operator=(const AppWebView&) = delete;
  ~AppWebView();

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load();
  // Runs `body` as the body of an async function in the page's world and hands back what it
  // returns (awaited) as text; for tests and benchmarks that observe the page from outside.
  void evaluate(const std::string& script, std::function<void(Result<std::string>)> done);
  // Ends every upload under way: a command waiting for their bytes fails instead of waiting.
  void drop_uploads() { uploads_.clear(); }

 private:
  explicit AppWebView(WebViewOptions options) : options_(std::move(options)) {}
  Status build();
  void handle_scheme_request(WebKitURISchemeRequest* request);
  void handle_bridge_post(WebKitURISchemeRequest* request);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void send_answer(JSCContext* js, WebKitScriptMessageReply* to, InvokeResponse response);
  bool showing_app_page() const;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebViewOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Large answers the relay is taking piece by piece.
  AnswerPieces pieces_;
  std::uint64_t last_answer_token_ = 0;
  // Calls with their command, by the token their answer will have: the reply to the call's
  // message waits here for the answer, or for the start of a text the command writes as it goes.
  struct PendingCall {
    HeldReply reply;
    std::shared_ptr<GrowingText> text;
    std::uint64_t page = 0;  // the page load the call came from
    bool started = false;    // the text's start went on the reply
  };
  std::map<std::uint64_t, PendingCall> calls_;
  std::uint64_t page_loads_ = 0;
  void call_answered(std::uint64_t token, InvokeResponse response);
  void answer_grew(std::uint64_t token);
  void start_growing_answer(std::uint64_t token, PendingCall& call);
  // Cleared when the view goes: main-loop turns scheduled from the command thread check it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Calls whose byte arrays are arriving, by ticket. The call is with its command already,
  // which takes the bytes as they come; its answer goes back on the request of the piece that
  // completes the arrays, or on the next piece to come when the command answers sooner.
  struct Upload {
    explicit Upload(ByteArrayUpload a) : arrays(std::move(a)) {}
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    // The command, if still waiting for bytes, learns that none will come.
    ~Upload();
    ByteArrayUpload arrays;
    std::optional<InvokeResponse> answer;
    WebKitURISchemeRequest* waiting = nullptr;  // held until the answer
  };
  void answer_upload(const std::string& ticket, InvokeResponse response);
  std::map<std::string, Upload> uploads_;
};

}  // namespace zk::shell
