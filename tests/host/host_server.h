// The test host's HTTP routes on 127.0.0.1: the embedded front end with the host's bridge, POST
// /invoke into the real dispatcher, POST /dialogs to queue dialog answers, GET /opened for the
// opener's log. Requests are served one at a time on the main loop, like the program's commands.
// Only requests for 127.0.0.1:PORT, from no origin or the host's own, with JSON bodies, are served.
#pragma once

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calls/app_handle.h"
#include "scripted_services.h"

namespace zk::test_host {

class HostServer {
 public:
  HostServer(calls::AppHandle& app, ScriptedFileDialogs& dialogs, RecordingFileOpener& opener);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free one); returns the port, or the error text.
  Result<int> listen(int port);

 private:
  static void on_request(SoupServer* server, SoupServerMessage* msg, const char* path,
                         GHashTable* query, gpointer self);
  void handle(SoupServerMessage* msg, const char* path);
  // The status and text for a request that did not come from this host's pages or a local
  // client: a foreign Host or Origin, or a POST body that is not declared JSON.
  std::optional<std::pair<int, std::string>> refusal(SoupServerMessage* msg,
                                                     std::string_view method) const;
  void handle_invoke(SoupServerMessage* msg, std::string_view body);
  void handle_dialogs(SoupServerMessage* msg, std::string_view body);
  void handle_opened(SoupServerMessage* msg);
  void handle_asset(SoupServerMessage* msg, std::string_view path);

  calls::AppHandle& app_;
  ScriptedFileDialogs& dialogs_;
  RecordingFileOpener& opener_;
  SoupServer* server_;
  int port_ = 0;
};

}  // namespace zk::test_host
