/* Benchmark baseline: the least a WebKitGTK window needs to show a static page whose script
 * sends one message at start. Prints the message's arrival as CLOCK_REALTIME nanoseconds. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <webkit2/webkit2.h>

/* The script posts 'ready' to the handler named bench while the page is parsed, so the message
   marks the first script having run; the name must match the one registered in main. */
static const char *kPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>baseline</title></head>"
    "<body><div id='app'>baseline</div>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready');</script>"
    "</body></html>";

static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result,
                       gpointer data) {
  struct timespec now;
  /* Wall-clock time rather than monotonic, so the printed nanoseconds can be compared with a
     moment taken in another process; the fflush is needed because _Exit skips flushing stdio. */
  clock_gettime(CLOCK_REALTIME, &now);
  printf("%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
  _Exit(0);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 760);
  GtkWidget *view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_main();
  /* Reached only if the main loop returns without the message arriving, since its arrival ends the
     process with status 0; a nonzero status means no time was printed. */
  return 1;
}
