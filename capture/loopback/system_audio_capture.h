// The host's entry points for `start_system_audio_capture` and
// `stop_system_audio_capture`, bound to this platform's loopback device.
#pragma once

#include <memory>

#include "loopback/loopback_capture.h"

namespace movra::capture {

// The platform's default-playback-device loopback source (defined by the backend
// that CMake picks: linux/ today, windows/ later).
std::unique_ptr<LoopbackSource> make_system_loopback_source();

// Never reports a device failure: those happen later on the capture thread and
// reach on_log as "<backend> loopback error: <step>: <system text>".
inline bool start_system_audio_capture(ChunkHandler on_chunk, LogHandler on_log) {
  return start_loopback_capture(&make_system_loopback_source, std::move(on_chunk), std::move(on_log));
}

inline void stop_system_audio_capture() { stop_loopback_capture(); }

}  // namespace movra::capture
