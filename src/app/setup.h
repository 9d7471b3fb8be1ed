// The setup hook: prepares the data folder, loads or creates "vault.key" and registers the one
// AppState in the handle's state registry. Never opens the database.
#pragma once

#include "calls/app_handle.h"
#include "common/result.h"

namespace zk {

Status setup_app(calls::AppHandle& app);

}  // namespace zk
