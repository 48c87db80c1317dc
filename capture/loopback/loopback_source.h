// The seam between the shared capture loop and an operating system's audio device
// (the loopback of the default output — PulseAudio monitor on Linux, WASAPI loopback
// on Windows — or the default input). A source is created, used and destroyed on the
// capture thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "loopback/chunker.h"
#include "loopback/sample_format.h"

namespace movra::capture {

// A failed device step: the step name and the system's own text, shown as
// "step: text" (for example "No output device: No such entity").
struct SourceError {
  std::string step;
  std::string system_text;

  std::string text() const { return step + ": " + system_text; }
};

// True once the capture has been stopped or superseded: a source that has to
// wait for its device or server gives up then instead of holding up the next start.
using StopRequested = std::function<bool()>;

class LoopbackSource {
 public:
  virtual ~LoopbackSource() = default;

  // Start of every log line, e.g. "WASAPI loopback" or "PulseAudio microphone".
  virtual std::string_view log_name() const = 0;

  // Reaches the default device and reads its native format.
  virtual Result<SampleFormat, SourceError> open(const StopRequested& stop_requested) = 0;

  // Sets the stream up in that format and starts it.
  virtual StepResult<SourceError> start(const StopRequested& stop_requested) = 0;

  // Hands over every packet that is ready now, without blocking. A failure ends
  // the capture; a source whose device may vanish quietly (the loopback: nothing
  // plays) just yields no more packets instead.
  virtual StepResult<SourceError> drain(const std::function<void(const Packet&)>& consume) = 0;

  // Stops the stream on request; failures are dropped.
  virtual void stop() = 0;
};

}  // namespace movra::capture
