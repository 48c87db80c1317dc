// Placeholder until the WASAPI and GDI backends land: every capture says it is unavailable.
#include "loopback/system_audio_capture.h"
#include "screen/screen_capture.h"

namespace movra::capture {
namespace {

class UnavailableSource final : public LoopbackSource {
 public:
  explicit UnavailableSource(std::string_view name) : name_(name) {}
  std::string_view log_name() const override { return name_; }
  Result<SampleFormat, SourceError> open(const StopRequested&) override {
    return fail(SourceError{"No device", "not available in this build"});
  }
  StepResult<SourceError> start(const StopRequested&) override { return fail(SourceError{"Start", "unavailable"}); }
  StepResult<SourceError> drain(const std::function<void(const Packet&)>&) override { return success; }
  void stop() override {}

 private:
  std::string_view name_;
};

}  // namespace

std::unique_ptr<LoopbackSource> make_system_loopback_source() {
  return std::make_unique<UnavailableSource>("WASAPI loopback");
}
std::unique_ptr<LoopbackSource> make_system_microphone_source() {
  return std::make_unique<UnavailableSource>("WASAPI microphone");
}

Result<BgrxFrame> grab_primary_display(const ScreenshotOptions&) { return fail("screen capture is not available"); }
bool screen_capture_available() { return false; }

}  // namespace movra::capture
