#include "shell/application.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/main_loop_hop.h"
#include "shell/bridge/call_wire.h"
#include "shell/builtin_commands.h"
#include "shell/inspector_address.h"
#include "shell/invoke_queue.h"
#include "shell/link_opener.h"
#include "shell/main_window.h"
#include "shell/page_file_chooser.h"
#include "shell/permissions.h"
#include "shell/running_copy.h"
#include "shell/session_bus.h"
#include "shell/theme.h"
#include "shell/web_view.h"

namespace zk::shell {
namespace {

// Would expose the page to any local process, developer extras or not. The first one is what
// WebKitWebDriver drives an automation session through; the second, an inspector web page, is
// never needed.
constexpr const char* kInspectorServer = "WEBKIT_INSPECTOR_SERVER";
constexpr const char* kInspectorHttpServer = "WEBKIT_INSPECTOR_HTTP_SERVER";
constexpr const char* kInspectorNotLoopbackText =
    "--automation 只接受本机回环地址上的检查器地址（127.0.0.0/8、::1 或 localhost），"
    "WEBKIT_INSPECTOR_SERVER 却是: ";

// Leaves only the inspector address an automation session may use.
Status limit_inspector_to_loopback(bool automation) {
  g_unsetenv(kInspectorHttpServer);
  const char* address = g_getenv(kInspectorServer);
  if (!automation || address == nullptr || *address == '\0') {
    g_unsetenv(kInspectorServer);
    return {};
  }
  if (!is_loopback_inspector_address(address))
    return fail(kInspectorNotLoopbackText + std::string(address));
  return {};
}

void schedule_on_main_loop(std::function<void()> task) {
  platform::post_to_main_loop(std::move(task), G_PRIORITY_DEFAULT_IDLE);
}

// The session WebKitWebDriver starts asks for a browsing context: it gets the program's one view.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// Runs `body`, the program's own code (the command handler, the setup hook), and turns whatever
// it throws into `thrown(what)`, the exception's text, or nothing when it has none: the shell's
// one catch, so a command that throws still gets its answer and the window keeps running.
template <typename Body, typename Thrown>
auto without_exceptions(Body&& body, Thrown&& thrown) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return thrown(std::optional<std::string_view>(e.what()));
  } catch (...) {
    return thrown(std::optional<std::string_view>());
  }
}

std::filesystem::path xdg_folder(const char* base, const std::string& identifier) {
  return std::filesystem::path(base) / identifier / "webview";
}

}  // namespace

Plugin shell_plugin() { return Plugin{"shell"}; }

struct Application::Impl {
  AppContext context;
  calls::AppHandle handle;
  calls::CommandHandler handler;
  calls::SetupHook setup;
  bool open_links = false;
  std::unique_ptr<LinkOpener> links;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<AppWebView> view;
  std::unique_ptr<InvokeQueue> queue;
  std::unique_ptr<PageFileChooser> page_chooser;
  std::unique_ptr<RunningCopy> running_copy;
  GMainLoop* loop = nullptr;
  RunCallback on_event;

  calls::InvokeResponse route(calls::InvokeRequest& request) {
    if (is_builtin_command(request.name)) {
      return run_builtin_command(BuiltinTarget{context.permissions, *window, links.get()}, request);
    }
    if (!handler) return error_response(not_found_text(request.name));
    return without_exceptions(
        [&] {
          auto response = handler(handle, request);
          return response ? std::move(*response) : error_response(not_found_text(request.name));
        },
        [&](std::optional<std::string_view> what) {
          return error_response("command " + request.name + " failed" +
                                (what ? ": " + std::string(*what) : std::string()));
        });
  }

  void on_automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context.identity.product_name.c_str());
    const SemVer& version = context.package.version;
    webkit_application_info_set_version(info, version.major, version.minor, version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view->widget());
  }

  void allow_automation() {
    WebKitWebContext* web_context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view->widget()));
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(
        web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          static_cast<Impl*>(data)->on_automation_started(session);
        }),
        this);
    // The session closes its browsing context when it is deleted: the program ends with it.
    g_signal_connect(
        view->widget(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
          gtk_widget_destroy(GTK_WIDGET(static_cast<Impl*>(data)->window->gtk_window()));
        }),
        this);
  }

  void start() {
    if (setup) {
      const Status status = without_exceptions(
          [&] { return setup(handle); },
          [](std::optional<std::string_view> what) -> Status {
            return fail(what ? std::string(*what) : std::string("unexpected failure"));
          });
      if (!status) {
        std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    view->load();
    if (on_event) on_event(RunEvent::kReady);
  }
};

Builder::Builder() : invoke_key_(make_invoke_key()) {}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(calls::CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(calls::SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::services(platform::Services services) {
  services_ = std::move(services);
  return *this;
}

Builder& Builder::automation(bool enabled) {
  automation_ = enabled;
  return *this;
}

Builder& Builder::single_instance(std::string application_id) {
  application_id_ = std::move(application_id);
  return *this;
}

Builder& Builder::link_opener(std::unique_ptr<LinkOpener> opener) {
  link_opener_ = std::move(opener);
  return *this;
}

Result<std::unique_ptr<Application>> Builder::build(AppContext context) {
  if (context.windows.empty()) return fail("the configuration has no window");
  // WebKitWebDriver passes the address its session connects to; nobody else may open that port.
  if (auto limited = limit_inspector_to_loopback(automation_); !limited) {
    return std::unexpected(limited.error());
  }
  prefer_portal_file_dialogs();
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK: no display");
  std::unique_ptr<RunningCopy> running_copy;
  if (!application_id_.empty()) {
    running_copy = RunningCopy::claim(application_id_);
    // The copy already running on this data folder shows its window instead; this one is done.
    if (!running_copy) std::_Exit(0);
  }
  g_set_prgname(context.identity.identifier.c_str());
  g_set_application_name(context.identity.product_name.c_str());

  auto impl = std::make_unique<Application::Impl>();
  impl->context = std::move(context);
  impl->handle.services = std::move(services_);
  impl->handler = std::move(handler_);
  impl->setup = std::move(setup_);
  for (const auto& plugin : plugins_) {
    if (plugin.name == "shell") impl->open_links = true;
  }
  if (impl->open_links) {
    impl->links = link_opener_ ? std::move(link_opener_) : std::make_unique<GioLinkOpener>();
  }

  Application::Impl* raw = impl.get();
  impl->queue = std::make_unique<InvokeQueue>(
      [raw](calls::InvokeRequest& request) { return raw->route(request); }, schedule_on_main_loop);

  // One window: the program configures exactly `main`.
  const WindowConfig& config = impl->context.windows.front();
  apply_theme(config.theme);
  impl->window = std::make_unique<MainWindow>(config, impl->context.default_icon);

  const std::string& identifier = impl->context.identity.identifier;
  WebViewOptions options;
  options.context = &impl->context;
  options.window = &config;
  options.invoke_key = std::move(invoke_key_);
  options.open_links = impl->open_links;
  options.automation = automation_;
  options.data_dir = xdg_folder(g_get_user_state_dir(), identifier);
  options.cache_dir = xdg_folder(g_get_user_cache_dir(), identifier);
  options.on_call = [raw](calls::InvokeRequest request, InvokeQueue::Reply reply) {
    raw->queue->submit(std::move(request), std::move(reply));
  };
  auto view = AppWebView::create(std::move(options));
  if (!view) return std::unexpected(view.error());
  impl->view = std::move(*view);
  impl->window->set_content(impl->view->widget());
  if (automation_) impl->allow_automation();
  impl->page_chooser = std::make_unique<PageFileChooser>(WEBKIT_WEB_VIEW(impl->view->widget()),
                                                         impl->window->gtk_window());
  impl->running_copy = std::move(running_copy);
  if (impl->running_copy) {
    impl->running_copy->on_second_start([raw] { gtk_window_present(raw->window->gtk_window()); });
  }

  g_signal_connect(impl->window->gtk_window(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* app = static_cast<Application::Impl*>(data);
                     if (app->loop) g_main_loop_quit(app->loop);
                   }),
                   raw);
  if (config.visible) impl->window->show();
  return std::unique_ptr<Application>(new Application(std::move(impl)));
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Application::~Application() {
  if (impl_ && impl_->loop) g_main_loop_unref(impl_->loop);
}

calls::AppHandle& Application::handle() { return impl_->handle; }

int Application::run_until_exit(RunCallback on_event) {
  impl_->on_event = std::move(on_event);
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  Impl* raw = impl_.get();
  schedule_on_main_loop([raw] { raw->start(); });
  g_main_loop_run(impl_->loop);
  // A command still working on its thread (writing an attachment, say) finishes first; one
  // waiting for bytes the closed window will never send is told so.
  impl_->view->drop_uploads();
  impl_->queue->finish_running([] { g_main_context_iteration(nullptr, TRUE); });
  if (impl_->on_event) impl_->on_event(RunEvent::kExit);
  return 0;
}

void Application::run(RunCallback on_event) {
  const int status = run_until_exit(std::move(on_event));
  // Nothing of the program's needs an orderly shutdown: the process's end releases it all.
  std::fflush(nullptr);
  std::_Exit(status);
}

void Application::evaluate_in_page(const std::string& script,
                                   std::function<void(Result<std::string>)> done) {
  impl_->view->evaluate(script, std::move(done));
}

}  // namespace zk::shell
