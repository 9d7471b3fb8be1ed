// add_file of a 50 MB file into a credential item (so it is sealed), through dispatch_command:
// once from its JSON argument text, as the test host sends it (a JSON array of numbers), and
// once with the bytes the window's bridge already carried in binary. For each: MB/s of the file
// and the peak resident memory above what was resident before the call, in multiples of the
// file. Beside them the floor (bench/floors.h): AES-GCM sealing of as many bytes and writing
// them to a file, the best of several runs.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/dispatcher.h"
#include "bench/floors.h"
#include "bench/median_time.h"
#include "common/allocator_tuning.h"
#include "platform/os_random.h"
#include "store/database.h"
#include "store/sql_statement.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"

namespace {

constexpr std::size_t kFileSize = 50u * 1000 * 1000;
constexpr double kMB = 1000.0 * 1000.0;
constexpr int kFloorRuns = 5;

// Resident and peak resident memory of this process in bytes, from /proc/self/status.
std::size_t status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) return std::stoull(line.substr(prefix.size())) * 1024;
  }
  return 0;
}

// Makes the peak-resident counter start again from the current size (Linux "clear_refs" 5).
bool reset_peak() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

void report(const char* name, const std::function<void()>& run) {
  const std::size_t before = status_bytes("VmRSS");
  const bool peak_known = reset_peak();
  const auto start = std::chrono::steady_clock::now();
  run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t peak = status_bytes("VmHWM");
  if (peak_known && peak >= before) {
    std::printf("  %-44s %7.1f MB/s   peak +%6.1f MB (%.2f x the file)\n", name,
                kFileSize / kMB / seconds, (peak - before) / kMB,
                static_cast<double>(peak - before) / kFileSize);
  } else {
    std::printf("  %-44s %7.1f MB/s   peak n/a\n", name, kFileSize / kMB / seconds);
  }
}

std::string json_args(std::int64_t item_id, const zk::Bytes& bytes) {
  std::string text = "{\"itemId\":" + std::to_string(item_id) + ",\"fileName\":\"scan.pdf\",";
  text.reserve(text.size() + bytes.size() * 4 + 16);
  text.append("\"bytes\":[");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text.push_back(',');
    text.append(std::to_string(bytes[i]));
  }
  text.append("]}");
  return text;
}

}  // namespace

int main() {
  zk::tune_allocator();
  zk::test::TempHome home;
  const auto data_dir = home.app_data_dir();
  zk::test::UnlockedAppState unlocked(data_dir);
  const std::int64_t item_id = unlocked.insert_item("credential");
  const zk::SecretBytes& dek = unlocked.dek();
  zk::calls::AppHandle app;
  app.states.manage(unlocked.release());

  std::printf("add_file of a %.0f MB file, sealed (credential item)\n", kFileSize / kMB);
  {
    std::string args = json_args(item_id, zk::random_bytes(kFileSize));
    std::printf("  (JSON argument text: %.1f MB, resident before the call)\n", args.size() / kMB);
    zk::calls::InvokeRequest request{"add_file", std::move(args), {}};
    report("dispatch_command, bytes as a JSON array", [&] {
      auto reply = zk::dispatch_command(app, request);
      if (!reply || !reply->ok) std::fprintf(stderr, "failed: %s\n", reply->json.c_str());
    });
  }
  {
    zk::calls::InvokeRequest request{
        "add_file", "{\"itemId\":" + std::to_string(item_id) + ",\"fileName\":\"scan.pdf\"}", {}};
    request.binary_args["bytes"] = std::make_shared<zk::ArrivingBytes>(zk::random_bytes(kFileSize));
    report("dispatch_command, bytes carried in binary", [&] {
      auto reply = zk::dispatch_command(app, request);
      if (!reply || !reply->ok) std::fprintf(stderr, "failed: %s\n", reply->json.c_str());
    });
  }
  {
    zk::Bytes data = zk::random_bytes(kFileSize);
    const std::pair<const char*, zk::bench::Durability> floors[] = {
        {"AES-GCM in place + write (floor)", zk::bench::Durability::kPageCache},
        {"AES-GCM in place + write + fdatasync (floor)", zk::bench::Durability::kSynced}};
    for (const auto& [name, durability] : floors) {
      zk::bench::SealAndWriteFloor seal_and_write(dek, data, home.root() / "sealed.bin",
                                                  durability);
      const double ms = zk::bench::best_ms(kFloorRuns, [&] { seal_and_write(); });
      std::printf("  %-44s %7.1f MB/s   (best of %d runs)\n", name, kFileSize / kMB / (ms / 1000.0),
                  kFloorRuns);
    }
  }
  return 0;
}
