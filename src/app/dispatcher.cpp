#include "app/dispatcher.h"

namespace zk {

std::optional<shell::InvokeResponse> dispatch_command(shell::AppHandle&, shell::InvokeRequest&) {
  return std::nullopt;
}

}  // namespace zk
