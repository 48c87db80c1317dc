// WASAPI capture of one default endpoint in shared mode: the render endpoint through
// the loopback flag (what the speakers play) or the capture endpoint (the microphone).
// The stream is polled, not event driven: the shared loop wakes every 40 ms and takes
// every packet that is ready, and the 200 ms buffer leaves five cycles of slack.
#include <windows.h>
// windows.h first: these need its types.
#include <audioclient.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loopback/system_audio_capture.h"

namespace movra::capture {
namespace {

constexpr REFERENCE_TIME kBufferDuration = 2'000'000;  // 200 ms in units of 100 ns

enum class Endpoint : std::uint8_t { render_loopback, capture };

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { reset(); }

  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

// WASAPI's own results have no system message; their names say what went wrong.
const char* audio_client_error_name(HRESULT hr) {
  switch (hr) {
    case AUDCLNT_E_NOT_INITIALIZED:
      return "AUDCLNT_E_NOT_INITIALIZED";
    case AUDCLNT_E_ALREADY_INITIALIZED:
      return "AUDCLNT_E_ALREADY_INITIALIZED";
    case AUDCLNT_E_WRONG_ENDPOINT_TYPE:
      return "AUDCLNT_E_WRONG_ENDPOINT_TYPE";
    case AUDCLNT_E_DEVICE_INVALIDATED:
      return "AUDCLNT_E_DEVICE_INVALIDATED";
    case AUDCLNT_E_NOT_STOPPED:
      return "AUDCLNT_E_NOT_STOPPED";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
      return "AUDCLNT_E_UNSUPPORTED_FORMAT";
    case AUDCLNT_E_DEVICE_IN_USE:
      return "AUDCLNT_E_DEVICE_IN_USE";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
      return "AUDCLNT_E_SERVICE_NOT_RUNNING";
    case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
      return "AUDCLNT_E_ENDPOINT_CREATE_FAILED";
    case AUDCLNT_E_CPUUSAGE_EXCEEDED:
      return "AUDCLNT_E_CPUUSAGE_EXCEEDED";
    case AUDCLNT_E_RESOURCES_INVALIDATED:
      return "AUDCLNT_E_RESOURCES_INVALIDATED";
    default:
      return nullptr;
  }
}

// The system's message for the result followed by the code, e.g.
// "Element not found. (0x80070490)"; the code alone when nothing has a message for it.
std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  if (const char* name = audio_client_error_name(hr)) return std::string(name) + " (" + code + ")";
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message != nullptr) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
  }
  if (message != nullptr) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

SourceError failure(std::string step, HRESULT hr) { return {std::move(step), hresult_text(hr)}; }

// The extensible format's sub-format as the plain tag it stands for.
std::uint16_t sub_format_tag(const WAVEFORMATEX& format) {
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < 22) return 0;
  const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
  if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) return kFormatTagIeeeFloat;
  if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) return kFormatTagPcm;
  return 0xFFFF;  // neither: refused as unsupported
}

class WasapiSource final : public LoopbackSource {
 public:
  explicit WasapiSource(Endpoint endpoint) : endpoint_(endpoint) {}
  WasapiSource(const WasapiSource&) = delete;
  WasapiSource& operator=(const WasapiSource&) = delete;

  // Created, used and destroyed on the capture thread, which owns the apartment.
  ~WasapiSource() override {
    capture_client_.reset();
    audio_client_.reset();
    device_.reset();
    enumerator_.reset();
    if (mix_format_ != nullptr) CoTaskMemFree(mix_format_);
    if (com_initialised_) CoUninitialize();
  }

  std::string_view log_name() const override {
    return endpoint_ == Endpoint::capture ? "WASAPI microphone" : "WASAPI loopback";
  }

  Result<SampleFormat, SourceError> open(const StopRequested&) override {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return fail(failure("COM init", hr));
    com_initialised_ = true;

    hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                          enumerator_.put_void());
    if (FAILED(hr) || !enumerator_) return fail(failure("Enumerator", hr));

    const bool capture = endpoint_ == Endpoint::capture;
    hr = enumerator_->GetDefaultAudioEndpoint(capture ? eCapture : eRender, eConsole, device_.put());
    if (FAILED(hr) || !device_) return fail(failure(capture ? "No input device" : "No output device", hr));

    hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, audio_client_.put_void());
    if (FAILED(hr) || !audio_client_) return fail(failure("Activate", hr));

    hr = audio_client_->GetMixFormat(&mix_format_);
    if (FAILED(hr) || mix_format_ == nullptr) return fail(failure("GetMixFormat", hr));
    format_ = SampleFormat{mix_format_->wFormatTag, mix_format_->nChannels,
                           static_cast<std::uint32_t>(mix_format_->nSamplesPerSec), mix_format_->wBitsPerSample,
                           sub_format_tag(*mix_format_)};
    return format_;
  }

  StepResult<SourceError> start(const StopRequested&) override {
    const DWORD flags = endpoint_ == Endpoint::render_loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0;
    // The mix format as it is: the stream delivers what the engine mixes, unconverted.
    HRESULT hr = audio_client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, mix_format_, nullptr);
    if (FAILED(hr)) return fail(failure("Initialize", hr));
    hr = audio_client_->GetService(__uuidof(IAudioCaptureClient), capture_client_.put_void());
    if (FAILED(hr) || !capture_client_) return fail(failure("GetService", hr));
    hr = audio_client_->Start();
    if (FAILED(hr)) return fail(failure("Start", hr));
    return success;
  }

  StepResult<SourceError> drain(const std::function<void(const Packet&)>& consume) override {
    const std::size_t frame_bytes = mix_format_->nBlockAlign;
    for (;;) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      const HRESULT hr = capture_client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) {
        // A vanished output leaves the loopback quiet until it is stopped; a vanished
        // microphone ends the capture so that its user can listen another way.
        if (endpoint_ == Endpoint::render_loopback) return success;
        return fail(failure("Read", hr));
      }
      if (frames == 0) return success;  // AUDCLNT_S_BUFFER_EMPTY
      Packet packet;
      packet.frames = frames;
      const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
      if (endpoint_ == Endpoint::render_loopback) {
        packet.silent = silent;
        if (data != nullptr) packet.data = std::span(reinterpret_cast<const std::byte*>(data), frames * frame_bytes);
      } else if (silent || data == nullptr) {
        // A microphone's silence is signal: the recogniser needs the pause to end an utterance.
        zeros_.assign(frames * frame_bytes, std::byte{0});
        packet.data = zeros_;
      } else {
        packet.data = std::span(reinterpret_cast<const std::byte*>(data), frames * frame_bytes);
      }
      consume(packet);
      capture_client_->ReleaseBuffer(frames);
    }
  }

  void stop() override {
    if (audio_client_) audio_client_->Stop();
  }

 private:
  Endpoint endpoint_;
  bool com_initialised_ = false;
  ComPtr<IMMDeviceEnumerator> enumerator_;
  ComPtr<IMMDevice> device_;
  ComPtr<IAudioClient> audio_client_;
  ComPtr<IAudioCaptureClient> capture_client_;
  WAVEFORMATEX* mix_format_ = nullptr;
  SampleFormat format_;
  std::vector<std::byte> zeros_;
};

}  // namespace

std::unique_ptr<LoopbackSource> make_system_loopback_source() {
  return std::make_unique<WasapiSource>(Endpoint::render_loopback);
}

std::unique_ptr<LoopbackSource> make_system_microphone_source() {
  return std::make_unique<WasapiSource>(Endpoint::capture);
}

}  // namespace movra::capture
