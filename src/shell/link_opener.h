// The real link opener: GIO hands the URI to the desktop's default handler for its scheme.
// No shell or command interpreter ever reads the link.
#pragma once

#include "shell/builtin_commands.h"

namespace zk::shell {

class GioLinkOpener final : public LinkOpener {
 public:
  Status open_link(const std::string& uri) override;
};

}  // namespace zk::shell
