// How long the program's main loop takes to answer, seen from outside: pings its window the
// way a window manager does (_NET_WM_PING, which GTK answers from its main loop) about every
// 4 ms, one at a time, and prints each answer's delay as "<ms since start> <delay ms>". A main
// loop that is busy answers late, so the longest delay over a stretch is the window's longest
// stall in it. Usage: window_ping WINDOW-ID (DISPLAY from the environment); ends on SIGTERM or
// when the window goes away. Needs no window manager (the answers go to the root window, which
// it watches).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static volatile sig_atomic_t stop = 0;
static void on_term(int sig) { (void)sig; stop = 1; }

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int gone = 0;
static int on_error(Display* d, XErrorEvent* e) {
  (void)d;
  if (e->error_code == BadWindow) gone = 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: window_ping WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "window_ping: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(on_error);
  signal(SIGTERM, on_term);
  signal(SIGINT, on_term);
  setvbuf(stdout, NULL, _IOLBF, 0);
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const Window root = DefaultRootWindow(display);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XSelectInput(display, root, SubstructureNotifyMask);

  const double start = now_ms();
  long serial = 1;
  double sent_at = 0;
  int waiting = 0;
  while (!stop && !gone) {
    if (!waiting) {
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)ping;
      event.xclient.data.l[1] = serial;  // stands for the timestamp; echoed back
      event.xclient.data.l[2] = (long)window;
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      sent_at = now_ms();
      waiting = 1;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          (Atom)event.xclient.data.l[0] == ping && event.xclient.data.l[1] == serial) {
        const double answered = now_ms();
        printf("%.1f %.2f\n", sent_at - start, answered - sent_at);
        waiting = 0;
        ++serial;
      }
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, waiting ? 50 : 4);
  }
  XCloseDisplay(display);
  return 0;
}
