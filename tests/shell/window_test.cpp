// The real application in a real WebKitGTK window: the program's context, embedded front end,
// setup hook and dispatcher, with a handler wrapped around the dispatcher to watch the calls.
// Needs a display; ./dev test provides one (Xvfb) and a private session bus.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "shell/application.h"
#include "shell/bridge/call_wire.h"
#include "shell/embedded_files.h"
#include "support/main_loop_polling.h"
#include "support/temp_home.h"

namespace zk::shell {
namespace {

using nlohmann::json;

// Seconds handed to give_up_after, so a page that never answers ends the run instead of hanging
// it.
constexpr int kTimeoutSeconds = 60;

// Pairs the files compiled into the program with the embedded script hash, so each window built
// here serves the same assets as the program itself.
Assets program_assets() { return Assets{embedded_files(), {std::string(embedded_script_hash())}}; }

// Echoes what arrived, so the page can check the bridge carried it faithfully.
calls::InvokeResponse echo(const calls::InvokeRequest& request) {
  json binary = json::object();
  for (const auto& [key, array] : request.binary_args) {
    // whole() yields every byte of the array or an error. An error ends the call with that error
    // instead of a partial echo.
    auto bytes = array->whole();
    if (!bytes) return error_response(bytes.error());
    // Only the length and byte sum go back, so the page can check a 9 MiB array with two numbers.
    // For [1, 2, 255] that is length 3 and sum 258.
    std::uint64_t sum = 0;
    for (auto byte : *bytes) sum += byte;
    binary[key] = {{"length", bytes->size()}, {"sum", sum}};
  }
  // args_json is parsed with exceptions off, so malformed text becomes a discarded value instead
  // of throwing on the command thread.
  return calls::InvokeResponse{
      .ok = true,
      .json = json{{"args", json::parse(request.args_json, nullptr, false)}, {"binary", binary}}
                  .dump()};
}

// Writes the JSON string of `text` through the window's growing answer a little at a time, as a
// command that encodes a long answer does; with `fail` it stops halfway and fails.
calls::InvokeResponse grow(const calls::InvokeRequest& request) {
  // This parse throws on bad input. Each call the page makes to test_growing sends an object with
  // a text field.
  const json args = json::parse(request.args_json);
  // The answer is the JSON encoding of the text, quotes and escapes included, so the page receives
  // it as a string value.
  const std::string whole = json(args["text"].get<std::string>()).dump();
  if (!request.answer_text) return error_response("no growing answer");
  // open reserves room for the whole encoded answer up front. The loop fills that span in place,
  // and ready(end) reports how far it is written.
  const std::span<char> room = request.answer_text->open(whole.size());
  constexpr std::size_t kStep = 256 * 1024;
  // Worked example: the page's grown text is 800000 copies of a four-character unit whose quote
  // and backslash each gain an escape. The answer is 800000 × 6 + 2 = 4,800,002 bytes, written in
  // 19 steps of 256 KiB.
  for (std::size_t at = 0; at < whole.size(); at += kStep) {
    // With fail, the step at 10 × 262144 = 2,621,440 is the first above half of 4,800,002, which
    // is 2,400,001. So ten pieces are ready before the call fails.
    if (args.value("fail", false) && at > whole.size() / 2)
      return error_response("stopped halfway");
    const std::size_t end = std::min(whole.size(), at + kStep);
    std::copy(whole.begin() + at, whole.begin() + end, room.begin() + at);
    request.answer_text->ready(end);
    // The pause spreads the writes out, so the page asks for pieces before they are ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return calls::InvokeResponse{.ok = true, .json = {}};
}

// Runs on the command thread until the main loop has run a task of its own, so it answers only
// if the loop keeps turning while a command works; it also says on which thread it ran.
calls::InvokeResponse wait_for_main_loop(std::thread::id main_thread) {
  // Shared by this thread and the idle callback. The wait checks the flag, so a spurious wake-up
  // does not count as the loop having run.
  struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
  };
  auto signal = std::make_shared<Signal>();
  // The idle source holds its own heap-allocated shared_ptr, freed by the destroy notify. Signal
  // therefore stays alive even if the wait below times out and returns before the loop runs the
  // callback.
  auto* held = new std::shared_ptr<Signal>(signal);
  // Queued on the default main context, so the callback runs only when the main loop turns.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& s = **static_cast<std::shared_ptr<Signal>*>(data);
        std::lock_guard lock(s.mutex);
        s.ran = true;
        s.changed.notify_all();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<Signal>*>(data); });
  std::unique_lock lock(signal->mutex);
  // Gives up after 20 seconds. loopRan is then false, which the test reads as the loop having been
  // blocked while the command worked.
  const bool ran =
      signal->changed.wait_for(lock, std::chrono::seconds(20), [&] { return signal->ran; });
  // onMain compares with the thread captured when the fixture was built. The test expects false
  // because commands run on their own thread.
  return calls::InvokeResponse{
      .ok = true,
      .json = json{{"loopRan", ran}, {"onMain", std::this_thread::get_id() == main_thread}}.dump()};
}

// A LinkOpener that records each URI instead of opening it. Any call made off the main thread gets
// a suffix, so the test's expected list no longer matches.
class RecordingLinks final : public LinkOpener {
 public:
  RecordingLinks(std::vector<std::string>& opened, std::thread::id main_thread)
      : opened_(opened), main_thread_(main_thread) {}
  Status open_link(const std::string& uri) override {
    // The shell's own commands act on the window, so they run on the main thread.
    opened_.push_back(uri + (std::this_thread::get_id() == main_thread_ ? "" : " (off main)"));
    // An empty Status is success, so the shell reports the link as opened.
    return {};
  }

 private:
  // Refers to the fixture's opened_ vector, which lives for the whole test and so outlives the
  // application built with this opener.
  std::vector<std::string>& opened_;
  std::thread::id main_thread_;
};

// The handler's calls, recorded from the command thread and read from the main thread.
class CallLog {
 public:
  // Takes the name by value and moves it in, holding the lock only for the push.
  void add(std::string name) {
    std::lock_guard lock(mutex_);
    names_.push_back(std::move(name));
  }
  // Returns a copy, so the caller reads a snapshot without holding the lock while the command
  // thread keeps adding.
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

class RealWindow : public ::testing::Test {
 protected:
  // Runs before each test. A skip here stops the test before build is called.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs a display";
    home_.isolate_session_bus();
    // NO_AT_BRIDGE=1 keeps GTK from starting its accessibility bridge for this process.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
  }

  std::unique_ptr<Application> build() {
    Builder builder;
    builder.plugin(shell_plugin());
    // Every call from the page passes through this handler. It logs start and end around each call
    // so the test can read the order calls ran in. It answers the test_ commands itself and passes
    // every other name to the program's dispatcher.
    builder.invoke_handler([this](calls::AppHandle& app, calls::InvokeRequest& request) {
      // The first start entry is also what the test's polling waits for before it runs the page
      // checks.
      calls_.add("start " + request.name);
      // A call may name its turn, to show the order in which calls ran.
      if (const json args = json::parse(request.args_json, nullptr, false);
          args.is_object() && args.contains("turn") && args["turn"].is_string()) {
        calls_.add("turn " + args["turn"].get<std::string>());
      }
      std::optional<calls::InvokeResponse> response;
      if (request.name == "test_echo") {
        response = echo(request);
      } else if (request.name == "test_text") {
        // Answers the string it was given, as the string itself.
        response = calls::InvokeResponse{.ok = true,
                                         .json = json::parse(request.args_json)["text"].dump()};
      } else if (request.name == "test_growing") {
        response = grow(request);
      } else if (request.name == "test_take") {
        // Waits for its bytes and notes what it got, as a command that stores them would.
        auto bytes = request.binary_args.at("bytes")->whole();
        // Only test_take writes to this log. The test can then check exactly which byte arrivals
        // failed and with what error.
        taken_.add(bytes ? "took " + std::to_string(bytes->size()) : "failed: " + bytes.error());
        response = bytes ? calls::InvokeResponse{.ok = true, .json = "null"}
                         : error_response(bytes.error());
      } else if (request.name == "test_slow") {
        response = wait_for_main_loop(main_thread_);
      } else {
        // Any other name goes to the program's dispatcher with the same app handle. That includes
        // get_auth_state and the unknown name whose not-found error the test checks.
        response = dispatch_command(app, request);
      }
      calls_.add("end " + request.name);
      return response;
    });
    builder.setup(setup_app);
    builder.link_opener(std::make_unique<RecordingLinks>(opened_, main_thread_));
    // Built from the embedded assets. On failure a non-fatal expectation records the error and
    // build returns null, which the test's ASSERT_TRUE then stops on.
    auto app = builder.build(build_app_context(program_assets()));
    EXPECT_TRUE(app) << (app ? "" : app.error());
    return app ? std::move(*app) : nullptr;
  }

  test::TempHome home_;
  // Captured when gtest constructs the fixture, on the thread that later runs the main loop.
  // Comparing against it tells main-thread calls from command-thread ones.
  const std::thread::id main_thread_ = std::this_thread::get_id();
  CallLog calls_;
  CallLog taken_;
  std::vector<std::string> opened_;
};

// Runs in the page once the front end has made its first call.
constexpr const char* kPageChecks = R"JS(
  const z = window.__ZANDELL__;
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  const out = {};
  out.label = z.label;
  out.frozen = Object.isFrozen(z);
  out.replaceable = (() => { try { window.__ZANDELL__ = null; } catch (e) {} return window.__ZANDELL__ !== z; })();
  out.handlersVisible = typeof window.webkit !== 'undefined';
  out.auth = await settle(z.invoke('get_auth_state'));
  out.echo = await settle(z.invoke('test_echo', { itemId: 3, fileName: 'a.txt', bytes: new Uint8Array([1, 2, 255]) }));
  // Bytes longer than one upload piece, beside a second array; the caller's arrays stay whole.
  const big = new Uint8Array(9 * 1024 * 1024 + 5);
  for (let i = 0; i < big.length; i++) big[i] = i & 0xff;
  out.big = await settle(z.invoke('test_echo', { bytes: big, tail: new Uint8Array([9]), n: 1 }));
  out.bigKept = big.length === 9 * 1024 * 1024 + 5 && big[big.length - 1] === ((big.length - 1) & 0xff);
  out.emptyBytes = await settle(z.invoke('test_echo', { bytes: new Uint8Array(0) }));
  // A call with bytes takes its turn when it is made, not when its bytes have come; one that
  // fails before they have come answers at once.
  await Promise.all([
    z.invoke('test_echo', { bytes: big, turn: 'bytes' }),
    z.invoke('test_echo', { turn: 'after' }),
  ]);
  out.unknownWithBytes = await settle(z.invoke('no_such_command', { bytes: big }));
  // String answers come back exactly, long or short, with escapes or without.
  const plain = 'data:application/pdf;base64,' + 'QUJD'.repeat(800000);
  out.plainText = await settle(z.invoke('test_text', { text: plain }).then((t) => t === plain));
  out.escapedText = await settle(z.invoke('test_text', { text: 'a"b\\c\n密' }));
  out.noArgs = await settle(z.invoke('test_echo'));
  // A large answer reaches the page in pieces; text beyond ASCII survives the cuts between them.
  const long = '密钥 "quoted" \\ '.repeat(150000) + '😀';
  out.bigReply = await settle(z.invoke('test_echo', { text: long }).then((r) => r.args.text === long));
  // So does one its command writes as it goes (pieces asked for ahead of the text wait for it);
  // a command that fails on the way fails the call.
  const grown = '"q\\ '.repeat(800000);
  out.grown = await settle(z.invoke('test_growing', { text: grown }).then((t) => t === grown));
  out.grownFailed = await settle(z.invoke('test_growing', { text: grown, fail: true }));
  out.grownShort = await settle(z.invoke('test_growing', { text: 'short "text"' }));
  out.unknown = await settle(z.invoke('no_such_command', {}));
  out.refused = await settle(z.invoke('plugin:window|set_title', { label: 'main', value: 'x' }));
  out.order = await Promise.all([1, 2, 3, 4].map((n) => z.invoke('test_echo', { n }).then((r) => r.args.n)));
  // A command that answers only once the main loop has turned, and one sent right behind it.
  const answers = [];
  const slow = z.invoke('test_slow').then((r) => { answers.push('slow'); return r; });
  const behind = z.invoke('test_echo', { n: 5 }).then(() => answers.push('behind'));
  out.slow = await settle(slow);
  await behind;
  out.answers = answers;
  out.csp = await fetch('app://localhost/index.html').then((r) => r.headers.get('content-security-policy'));
  out.forged = await settle(fetch('app://localhost/__zandell__/invoke', { method: 'POST', body: '"test_echo"\n[]\n{}\n' }).then((r) => r.status));
  out.forgedTicket = await settle(fetch('app://localhost/__zandell__/invoke', { method: 'POST', headers: { 'X-Zandell-Upload': '0123456789abcdef0123456789abcdef' }, body: 'ab' }).then((r) => r.status));
  // A call whose bytes are sent by hand, as a faulty page might: one piece twice as long as
  // the array it was declared for fails the call.
  const ask = (type, id, text) => new Promise((resolve) => {
    document.addEventListener('zandell:reply:' + id, (event) => resolve(event.detail), { once: true });
    document.dispatchEvent(new CustomEvent(type, { detail: id + '\n' + text }));
  });
  const ticket = JSON.parse(await ask('zandell:upload', 900001, '[["bytes",10]]'));
  ask('zandell:call', 900002, '"test_take"\n' + JSON.stringify(ticket) + '\n{}\n');
  out.overlong = await fetch('app://localhost/__zandell__/invoke', {
    method: 'POST',
    headers: { 'X-Zandell-Upload': ticket, 'X-Zandell-Part': '0', 'X-Zandell-Offset': '0' },
    body: new Uint8Array(20),
  }).then((r) => r.text().then((text) => [r.status, text]));
  // Bytes the page cannot send (their buffer was handed elsewhere before the upload began) end
  // their call at once, and the next call is answered without waiting for them.
  const lost = new Uint8Array(3 * 1024 * 1024);
  const lostCall = settle(z.invoke('test_take', { bytes: lost }));
  structuredClone(lost.buffer, { transfer: [lost.buffer] });
  out.lost = await lostCall;
  out.afterLost = await settle(z.invoke('get_auth_state'));
  out.open = await settle(z.invoke('plugin:shell|open', { path: 'mailto:someone@example.org' }));
  out.openFile = await settle(z.invoke('plugin:shell|open', { path: 'file:///etc/passwd' }));
  // New-window web links go to the system's handler; other links and schemes stay put.
  const click = (href, target) => {
    const a = document.createElement('a');
    a.href = href;
    if (target) a.target = target;
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  click('https://example.org/about', '_blank');
  click('file:///etc/hosts', '_blank');
  click('https://example.org/same-window');
  await new Promise((resolve) => setTimeout(resolve, 300));
  out.location = location.href;
  return JSON.stringify(out);
)JS";

TEST_F(RealWindow, BridgeCarriesCallsBothWaysAndCloseEndsTheLoop) {
  auto app = build();
  // build has already recorded why it failed; this only stops the test on a null app.
  ASSERT_TRUE(app);
  test::give_up_after(kTimeoutSeconds, "the window test");

  json results;
  bool checked = false;
  bool close_sent = false;
  // The callbacks capture a raw pointer. app stays owned here until after run_until_exit returns,
  // so the pointer stays valid for every callback.
  Application* raw = app.get();
  // The poll repeats while the lambda returns false, which it does until the front end's first
  // call has been logged.
  test::poll_on_main_loop(50, [&] {
    // The front end's own start: its first call is the auth state, and it acts on the answer.
    if (calls_.names().empty()) return false;
    // The page checks start once, since the lambda returns true right after starting them.
    raw->evaluate_in_page(kPageChecks, [&](Result<std::string> text) {
      ASSERT_TRUE(text) << text.error();
      results = json::parse(*text);
      checked = true;
      // Closing the main window is what ends run_until_exit. It is sent only after the check
      // results have been stored.
      raw->evaluate_in_page(
          "window.__ZANDELL__.invoke('plugin:window|close', { label: 'main' }); return 1;",
          [&](Result<std::string>) { close_sent = true; });
    });
    return true;
  });
  // Runs the main loop until the program exits. The page checks and the close both happen inside
  // this call.
  const int status = app->run_until_exit([](RunEvent) {});

  EXPECT_EQ(status, 0);
  ASSERT_TRUE(checked);
  const std::vector<std::string> calls = calls_.names();
  EXPECT_EQ(calls.front(), "start get_auth_state");
  EXPECT_EQ(results["label"], "main");
  EXPECT_EQ(results["frozen"], true);
  EXPECT_EQ(results["replaceable"], false);
  EXPECT_EQ(results["handlersVisible"], false);
  EXPECT_EQ(results["echo"]["value"]["args"], json({{"itemId", 3}, {"fileName", "a.txt"}}));
  EXPECT_EQ(results["echo"]["value"]["binary"], json({{"bytes", {{"length", 3}, {"sum", 258}}}}));
  EXPECT_EQ(results["big"]["value"]["args"], json({{"n", 1}}));
  EXPECT_EQ(results["big"]["value"]["binary"]["bytes"]["length"], 9 * 1024 * 1024 + 5);
  // Each 256-byte run of i & 0xff sums 0 + … + 255 = 32640. 9 MiB holds 36864 such runs, and the 5
  // extra bytes are 0 to 4.
  EXPECT_EQ(results["big"]["value"]["binary"]["bytes"]["sum"],
            9ull * 1024 * 1024 / 256 * 32640 + 0 + 1 + 2 + 3 + 4);
  EXPECT_EQ(results["big"]["value"]["binary"]["tail"], json({{"length", 1}, {"sum", 9}}));
  EXPECT_EQ(results["bigKept"], true);
  EXPECT_EQ(results["emptyBytes"]["value"]["binary"]["bytes"], json({{"length", 0}, {"sum", 0}}));
  // Only the turn entries are kept. The call with 9 MiB of bytes must start before the call made
  // after it, even though its bytes were still arriving.
  std::vector<std::string> turns;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(turns),
               [](const std::string& call) { return call.starts_with("turn "); });
  EXPECT_EQ(turns, (std::vector<std::string>{"turn bytes", "turn after"}));
  EXPECT_EQ(results["unknownWithBytes"]["error"], "Command no_such_command not found");
  EXPECT_EQ(results["plainText"], json({{"value", true}}));
  EXPECT_EQ(results["escapedText"]["value"], "a\"b\\c\n密");
  EXPECT_EQ(results["noArgs"]["value"]["args"], json::object());
  EXPECT_EQ(results["bigReply"], json({{"value", true}}));
  EXPECT_EQ(results["grown"], json({{"value", true}}));
  EXPECT_EQ(results["grownFailed"], json({{"error", "stopped halfway"}}));
  EXPECT_EQ(results["grownShort"], json({{"value", "short \"text\""}}));
  EXPECT_EQ(results["unknown"]["error"], "Command no_such_command not found");
  EXPECT_EQ(results["refused"]["error"],
            "plugin:window|set_title not allowed on window \"main\": the command is not in the "
            "window's permitted commands");
  EXPECT_EQ(results["order"], json({1, 2, 3, 4}));
  // The loop kept running while the command worked on its own thread, and the call behind it
  // started only after it had ended.
  EXPECT_EQ(results["slow"]["value"], json({{"loopRan", true}, {"onMain", false}}));
  EXPECT_EQ(results["answers"], json({"slow", "behind"}));
  const auto slow = std::find(calls.begin(), calls.end(), "start test_slow");
  ASSERT_NE(slow, calls.end());
  // At least four entries must follow the start entry for the slice below to stay inside the
  // vector.
  ASSERT_GE(calls.end() - slow, 4);
  // The echo sent right behind test_slow starts only after test_slow has ended. Calls run one at a
  // time, in the order they came.
  EXPECT_EQ(std::vector<std::string>(slow, slow + 4),
            (std::vector<std::string>{"start test_slow", "end test_slow", "start test_echo",
                                      "end test_echo"}));
  EXPECT_NE(results["csp"].get<std::string>().find("default-src 'self'"), std::string::npos);
  // A page script cannot make calls without the relay's key.
  EXPECT_EQ(results["forged"]["value"], 422);
  EXPECT_EQ(results["forgedTicket"]["value"], 422);
  // A hand-sent 20-byte piece for an array declared as 10 bytes is refused with this status and
  // body.
  EXPECT_EQ(results["overlong"],
            json({422, "\"invalid bridge call: piece beyond the end of its byte array\""}));
  EXPECT_EQ(results["lost"]["error"], "invalid bridge call: the upload was not answered");
  // The call made after the lost bytes still gets the normal auth state answer.
  EXPECT_EQ(results["afterLost"]["value"], json({{"has_password", false}}));
  // Exactly two test_take calls waited for bytes: the hand-built one whose piece was too long, and
  // the one whose buffer was transferred away. Each failed with its own error.
  EXPECT_EQ(taken_.names(),
            (std::vector<std::string>{
                "failed: invalid bridge call: piece beyond the end of its byte array",
                "failed: invalid bridge call: the page could not send the bytes"}));
  EXPECT_EQ(results["open"]["value"], nullptr);
  EXPECT_TRUE(results["openFile"]["error"].get<std::string>().starts_with("refused to open"));
  // Only the shell open of the mailto address and the new-window https link reach the opener. The
  // file: link, the file: open and the same-window link never do.
  EXPECT_EQ(opened_,
            (std::vector<std::string>{"mailto:someone@example.org", "https://example.org/about"}));
  // Navigation away from the app is refused.
  EXPECT_TRUE(results["location"].get<std::string>().starts_with("app://localhost/"));
  EXPECT_TRUE(std::filesystem::exists(home_.app_data_dir() / "vault.key"));
  EXPECT_TRUE(close_sent || status == 0);
}

TEST_F(RealWindow, AFailingSetupHookEndsTheProgram) {
  // The threadsafe style re-executes the test binary for the child instead of forking a process
  // that may already have GTK threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child passes only by exiting with code 1 and printing the setup error on stderr. The
  // program must end the process itself when the hook fails.
  EXPECT_EXIT(
      {
        Builder builder;
        builder.setup(
            [](calls::AppHandle&) -> Status { return fail("the data folder is read-only"); });
        auto app = builder.build(build_app_context(program_assets()));
        if (app) (*app)->run_until_exit([](RunEvent) {});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "Failed to setup app: the data folder is read-only");
}

}  // namespace
}  // namespace zk::shell
