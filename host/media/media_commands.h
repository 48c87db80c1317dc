#pragma once
#include "app/host.h"

namespace movra::media {

// System-audio loopback, screenshots and the capture permission commands.
void register_media_commands(Host& host);

// Stops system-audio capture and waits for its thread, which emits through the host and
// must not outlive it.
void shutdown();

// The settings program that shows a permission kind ("microphone", "screen") on this
// desktop, found among the candidates on PATH; empty when there is none. Fails for
// unknown kinds.
Result<std::vector<std::string>> settings_command(std::string_view kind, const std::string& path_env);

}  // namespace movra::media
