#include "shell/running_copy.h"

#include <cstdio>

#include "shell/session_bus.h"

namespace zk::shell {

std::unique_ptr<RunningCopy> RunningCopy::claim(const std::string& application_id) {
  // Without a known bus GLib would start one of its own that outlives the program.
  if (!session_bus_known() || !g_application_id_is_valid(application_id.c_str())) {
    return std::unique_ptr<RunningCopy>(new RunningCopy(nullptr));
  }
  GtkApplication* application =
      gtk_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    std::fprintf(stderr, "无法在会话总线上查找正在运行的 Kestrova Zandell: %s\n",
                 error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    g_object_unref(application);
    return std::unique_ptr<RunningCopy>(new RunningCopy(nullptr));
  }
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    // GLib's own run of a remote application: it asks the running copy to activate, sends the
    // request before it returns and leaves the bus, so the object can go without GLib's warning
    // about an application still registered.
    g_application_run(G_APPLICATION(application), 0, nullptr);
    g_object_unref(application);
    return nullptr;
  }
  auto copy = std::unique_ptr<RunningCopy>(new RunningCopy(application));
  g_signal_connect_swapped(application, "activate", G_CALLBACK(+[](RunningCopy* self) {
                             if (self->show_) self->show_();
                           }),
                           copy.get());
  return copy;
}

RunningCopy::~RunningCopy() {
  if (application_ != nullptr) g_object_unref(application_);
}

void RunningCopy::on_second_start(std::function<void()> show) { show_ = std::move(show); }

}  // namespace zk::shell
