// PulseAudio (or pipewire-pulse) capture of one default device: the monitor source
// of the default sink (the loopback) or the default source (the microphone).
// A private, non-threaded main loop that is only iterated without blocking keeps
// the shared capture loop in charge of timing: one wake-up per 40 ms, then take
// whatever the server has delivered.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "loopback/system_audio_capture.h"

namespace movra::capture {
namespace {

using Clock = std::chrono::steady_clock;
// A local server answers in milliseconds; this only bounds a hung one so that a
// later start (which waits for this thread) cannot hang with it.
constexpr auto kServerTimeout = std::chrono::seconds(5);
constexpr pa_usec_t kFragmentUsec = 40'000;

enum class Device : std::uint8_t { default_sink_monitor, default_source };

class PulseSource final : public LoopbackSource {
 public:
  explicit PulseSource(Device device) : device_(device) {}
  PulseSource(const PulseSource&) = delete;
  PulseSource& operator=(const PulseSource&) = delete;

  ~PulseSource() override {
    // libpulse leaks the descriptors of a packet it has read but not yet handled
    // when the context goes away (seen with the shared-ringbuffer setup that
    // arrives right after connecting, under start/stop storms): handle what is
    // pending first.
    dispatch_pending();
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_mainloop_free(loop_);
  }

  std::string_view log_name() const override {
    return device_ == Device::default_source ? "PulseAudio microphone" : "PulseAudio loopback";
  }

  Result<SampleFormat, SourceError> open(const StopRequested& stop_requested) override {
    stop_requested_ = stop_requested;
    loop_ = pa_mainloop_new();
    if (loop_ == nullptr) return fail(SourceError{"Mainloop", "pa_mainloop_new failed"});
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Movra");
    if (context_ == nullptr) return fail(SourceError{"Connect", "pa_context_new failed"});
    // Never spawn an audio server on the user's behalf: no server means no capture.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        !wait_until([this] { return context_settled(); }) || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      return fail(context_error("Connect"));
    }
    auto found = device_ == Device::default_source ? find_default_source() : find_default_sink();
    if (!found) return fail(found.error());
    return stream_format();
  }

  StepResult<SourceError> start(const StopRequested& stop_requested) override {
    stop_requested_ = stop_requested;
    const pa_sample_spec spec = stream_spec();
    pa_channel_map map = device_map_;
    if (!pa_channel_map_compatible(&map, &spec)) pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    const char* stream_name = device_ == Device::default_source ? "Microphone" : "System audio";
    stream_ = pa_stream_new(context_, stream_name, &spec, &map);
    if (stream_ == nullptr) return fail(context_error("Initialize"));

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Without a fragment size the server batches reads into ~2 s bursts.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // DONT_MOVE: when the device goes away the stream dies instead of being moved to
    // another source, which for the loopback could be a microphone recording the user;
    // the microphone ends with a failure, and the next start takes the new default.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_name_.c_str(), &attr, flags) < 0) {
      return fail(context_error("Initialize"));
    }
    if (!wait_until([this] { return stream_settled(); }) || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return fail(context_error("Start"));
    }
    return success;
  }

  StepResult<SourceError> drain(const std::function<void(const Packet&)>& consume) override {
    dispatch_pending();
    if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return device_lost();
    const std::size_t frame_bytes = pa_frame_size(&read_spec_);
    for (;;) {
      const std::size_t readable = pa_stream_readable_size(stream_);
      if (readable == 0 || readable == static_cast<std::size_t>(-1)) return success;
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return success;
      Packet packet;
      packet.frames = bytes / frame_bytes;
      if (data != nullptr) {  // null data with a size is a hole in the stream
        packet.data = std::span(static_cast<const std::byte*>(data), bytes);
        // PulseAudio has no "silent" packet flag; a monitor of a sink that plays
        // nothing delivers exact zeros, which is the same condition. A microphone's
        // zeros are its signal: the recogniser needs the pause to end an utterance.
        packet.silent = device_ == Device::default_sink_monitor && all_zero(packet.data);
      }
      consume(packet);
      pa_stream_drop(stream_);
    }
  }

  void stop() override {
    if (stream_ != nullptr) pa_stream_disconnect(stream_);
    dispatch_pending();
  }

 private:
  template <class Done>
  bool wait_until(Done done) {
    const auto deadline = Clock::now() + kServerTimeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      if (stop_requested_ && stop_requested_()) return false;
      // Poll in short slices so that the deadline holds even if the server is silent.
      if (pa_mainloop_prepare(loop_, 10'000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }

  void dispatch_pending() {
    if (loop_ == nullptr) return;
    while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
    }
  }

  bool context_settled() const {
    const pa_context_state_t st = pa_context_get_state(context_);
    return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
  }

  bool stream_settled() const {
    const pa_stream_state_t st = pa_stream_get_state(stream_);
    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
  }

  // The stream died (its device was removed, the server went away). The loopback
  // stays quiet until it is stopped: silence is all a vanished output can give. The
  // microphone fails, so that its user can fall back to another way of listening.
  StepResult<SourceError> device_lost() const {
    if (device_ == Device::default_sink_monitor) return success;
    const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
    return fail(SourceError{"Read", source_name_ + ": " + (code != 0 ? pa_strerror(code) : "stream ended")});
  }

  SourceError context_error(std::string step) const {
    const int code = context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
    return {std::move(step), code != 0 ? pa_strerror(code) : "timed out"};
  }

  // Waits for one asynchronous query; false when it never completed.
  bool run(pa_operation* op) {
    if (op == nullptr) return false;
    const bool done = wait_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  StepResult<SourceError> find_default_sink() {
    std::string sink_name;
    const bool answered = run(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* user) {
          if (info != nullptr && info->default_sink_name != nullptr)
            *static_cast<std::string*>(user) = info->default_sink_name;
        },
        &sink_name));
    if (!answered) return fail(context_error("GetServerInfo"));
    if (sink_name.empty()) return fail(SourceError{"No output device", "the audio server has no default sink"});

    found_device_ = false;
    const bool listed = run(pa_context_get_sink_info_by_name(
        context_, sink_name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
          auto* self = static_cast<PulseSource*>(user);
          if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr) return;
          self->found_device_ = true;
          self->source_name_ = info->monitor_source_name;
          self->device_spec_ = info->sample_spec;
          self->device_map_ = info->channel_map;
        },
        this));
    if (!listed || !found_device_) {
      const int code = pa_context_errno(context_);
      return fail(SourceError{"No output device", sink_name + ": " + (code != 0 ? pa_strerror(code) : "no such sink")});
    }
    return success;
  }

  StepResult<SourceError> find_default_source() {
    std::string name;
    const bool answered = run(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* user) {
          if (info != nullptr && info->default_source_name != nullptr)
            *static_cast<std::string*>(user) = info->default_source_name;
        },
        &name));
    if (!answered) return fail(context_error("GetServerInfo"));
    if (name.empty()) return fail(SourceError{"No input device", "the audio server has no default source"});

    found_device_ = false;
    bool is_monitor = false;
    struct Query {
      PulseSource* self;
      bool* is_monitor;
    } query{this, &is_monitor};
    const bool listed = run(pa_context_get_source_info_by_name(
        context_, name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* q = static_cast<Query*>(user);
          if (eol != 0 || info == nullptr) return;
          q->self->found_device_ = true;
          q->self->source_name_ = info->name;
          q->self->device_spec_ = info->sample_spec;
          q->self->device_map_ = info->channel_map;
          *q->is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        },
        &query));
    if (!listed || !found_device_) {
      const int code = pa_context_errno(context_);
      return fail(SourceError{"No input device", name + ": " + (code != 0 ? pa_strerror(code) : "no such source")});
    }
    // Without a microphone the server makes an output's monitor the default source:
    // that would transcribe the other side of the call as the user.
    if (is_monitor) return fail(SourceError{"No input device", name + ": the default source is an output's monitor"});
    return success;
  }

  // The device's own rate and channels. Float and 16-bit devices are read as they
  // are; any other encoding is read as float so that the server converts it
  // instead of us misreading it.
  pa_sample_spec stream_spec() const {
    pa_sample_spec spec = device_spec_;
    const bool is_s16 = spec.format == PA_SAMPLE_S16LE || spec.format == PA_SAMPLE_S16BE;
    spec.format = is_s16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    return spec;
  }

  SampleFormat stream_format() {
    const pa_sample_spec spec = stream_spec();
    read_spec_ = spec;
    const bool is_float = spec.format == PA_SAMPLE_FLOAT32LE;
    return SampleFormat{is_float ? kFormatTagIeeeFloat : kFormatTagPcm, spec.channels, spec.rate,
                        static_cast<std::uint16_t>(is_float ? 32 : 16)};
  }

  static bool all_zero(std::span<const std::byte> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
  }

  Device device_;
  StopRequested stop_requested_;  // from open() and start(); the loop outlives the source
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool found_device_ = false;
  std::string source_name_;  // what the stream records: the sink's monitor or the source
  pa_sample_spec device_spec_{};
  pa_sample_spec read_spec_{};  // what the stream delivers (see stream_spec())
  pa_channel_map device_map_{};
};

}  // namespace

std::unique_ptr<LoopbackSource> make_system_loopback_source() {
  return std::make_unique<PulseSource>(Device::default_sink_monitor);
}

std::unique_ptr<LoopbackSource> make_system_microphone_source() {
  return std::make_unique<PulseSource>(Device::default_source);
}

}  // namespace movra::capture
