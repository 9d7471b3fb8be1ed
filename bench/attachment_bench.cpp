// A 50 MiB attachment through the commands, in process: add_file (bytes as the window's bridge
// carries them, sealed because the item is a credential) and read_file_base64 of it, each beside
// its floor measured in the same run: AES-256-GCM of the same bytes plus writing the file for
// the add (bench/floors.h), reading the file plus AES-256-GCM for the read. Medians of several
// runs, the floors' best, with the minor page faults of one run (fresh buffers cost one fault per
// 4 KiB page).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatcher.h"
#include "bench/floors.h"
#include "bench/median_time.h"
#include "common/allocator_tuning.h"
#include "platform/os_random.h"
#include "platform/private_files.h"
#include "store/database.h"
#include "store/sql_statement.h"
#include "support/temp_home.h"
#include "support/unlocked_app_state.h"
#include "vault/sealing.h"

namespace {

constexpr std::size_t kFileSize = 50u << 20;
constexpr int kRuns = 7;

long minor_faults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

enum class Taken { kMedian, kBest };

// Milliseconds of `run`, each run after `prepare` (not timed): the median, or for a floor the
// best; and the faults of one run.
template <class Prepare, class Run>
std::pair<double, long> measure(Prepare prepare, Run run, Taken taken = Taken::kMedian) {
  long faults = 0;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    const long before = minor_faults();
    times.push_back(zk::bench::median_ms(1, run));
    faults = minor_faults() - before;
  }
  std::sort(times.begin(), times.end());
  return {taken == Taken::kBest ? times.front() : times[times.size() / 2], faults};
}

void print(const char* name, std::pair<double, long> figure, std::pair<double, long> floor) {
  std::printf("  %-22s %8.1f ms (%6ld page faults)   floor %7.1f ms (%6ld)   %.2f x the floor\n",
              name, figure.first, figure.second, floor.first, floor.second,
              figure.first / floor.first);
}

}  // namespace

int main(int argc, char** argv) {
  zk::tune_allocator();
  // --json: one line of the four figures, for the window benchmark to print beside its own.
  const bool json = argc > 1 && std::string(argv[1]) == "--json";
  zk::test::TempHome home;
  const auto data_dir = home.app_data_dir();
  zk::test::UnlockedAppState unlocked(data_dir);
  const std::string item = std::to_string(unlocked.insert_item("credential"));
  const zk::SecretBytes& dek = unlocked.dek();
  zk::calls::AppHandle app;
  app.states.manage(unlocked.release());
  const zk::Bytes content = zk::random_bytes(kFileSize);

  if (!json)
    std::printf(
        "a %zu MiB attachment, sealed, through dispatch_command (median of %d runs, floors the "
        "best)\n",
        kFileSize >> 20, kRuns);

  zk::calls::InvokeRequest add;
  std::string file_id;
  const auto added = measure(
      [&] {
        // Each run starts like the floor's: the previous file is gone, its pages freed.
        if (!file_id.empty()) {
          zk::calls::InvokeRequest remove{"delete_file", "{\"fileId\":" + file_id + "}", {}};
          if (!zk::dispatch_command(app, remove)->ok) std::abort();
        }
        add = zk::calls::InvokeRequest{
            "add_file", "{\"itemId\":" + item + ",\"fileName\":\"scan.pdf\"}", {}};
        add.binary_args["bytes"] = std::make_shared<zk::ArrivingBytes>(content);
      },
      [&] {
        auto reply = zk::dispatch_command(app, add);
        if (!reply || !reply->ok) std::abort();
        file_id = reply->json.substr(6, reply->json.find(',') - 6);
      });

  zk::Bytes plain(content);
  const auto floor_path = home.root() / "floor.bin";
  zk::bench::SealAndWriteFloor seal_and_write(dek, plain, floor_path);
  const auto add_floor = measure([] {}, [&] { seal_and_write(); }, Taken::kBest);
  zk::bench::SealAndWriteFloor seal_write_and_sync(dek, plain, floor_path,
                                                   zk::bench::Durability::kSynced);
  const auto synced_floor = measure([] {}, [&] { seal_write_and_sync(); }, Taken::kBest);
  if (!json) {
    print("add_file", added, add_floor);
    print("  beside a synced floor", added, synced_floor);
  }

  std::size_t url_size = 0;
  const auto read = measure(
      [] {},
      [&] {
        zk::calls::InvokeRequest request{"read_file_base64", "{\"fileId\":" + file_id + "}", {}};
        auto reply = zk::dispatch_command(app, request);
        if (!reply || !reply->ok) std::abort();
        url_size = reply->json.size();
      });
  // The floor: the stored file read and decrypted in 3 MiB pieces through one buffer, the least
  // reading and opening it can cost, without the Base64 text and the reply.
  zk::Bytes piece((std::size_t{3} << 20) + zk::kSealedTagSize);
  const auto read_floor = measure(
      [] {},
      [&] {
        const int fd = ::open(floor_path.c_str(), O_RDONLY | O_CLOEXEC);
        std::array<std::uint8_t, zk::kSealedNonceSize> nonce{};
        if (fd < 0 || ::read(fd, nonce.data(), nonce.size()) != static_cast<ssize_t>(nonce.size()))
          std::abort();
        auto opener = zk::SealedOpener::start(dek, nonce);
        if (!opener) std::abort();
        std::size_t held = 0;
        for (;;) {
          const ssize_t n = ::read(fd, piece.data() + held, piece.size() - held);
          if (n < 0) std::abort();
          held += static_cast<std::size_t>(n);
          const std::size_t cipher = held - zk::kSealedTagSize;
          if (!opener->decrypt({piece.data(), cipher})) std::abort();
          std::memmove(piece.data(), piece.data() + cipher, zk::kSealedTagSize);
          held = zk::kSealedTagSize;
          if (n == 0) break;
        }
        if (!opener->finish(std::span<const std::uint8_t, zk::kSealedTagSize>(piece.data(),
                                                                              zk::kSealedTagSize)))
          std::abort();
        ::close(fd);
      },
      Taken::kBest);
  if (json) {
    std::printf(
        "{\"add_ms\":%.1f,\"add_floor_ms\":%.1f,\"add_synced_floor_ms\":%.1f,\"read_ms\":%.1f,"
        "\"read_floor_ms\":%.1f}\n",
        added.first, add_floor.first, synced_floor.first, read.first, read_floor.first);
    return 0;
  }
  print("read_file_base64", read, read_floor);
  std::printf(
      "  (data URL reply: %.1f MB; the read floor stops at the plaintext, without Base64)\n",
      url_size / 1e6);
  return 0;
}
