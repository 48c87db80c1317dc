// A named mutex decides which copy is the first: its name lives in the session's own
// namespace and carries the user's SID, so each user of each session has one. The first
// copy then takes launches on a named pipe whose name carries the SID and the session too.
// Only its user may open the pipe (its DACL names that user alone, remote clients are
// refused), and a second launch hands its arguments, sign-in tokens among them, only to a
// pipe whose server process runs as its own user: another user may have taken the name
// first. Every launch has one deadline for the whole of it, and pipe instances are read
// side by side, so clients that trickle or hold connections open never delay a real second
// launch. A copy that lets a launch go unanswered stops taking launches, and the launch it
// failed starts on its own and takes over, as on Linux.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include "app/single_instance.h"
#include "app/windows/single_instance_windows.h"
#include "app/windows/win_text.h"

namespace movra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxLaunchBytes = 1 << 20;
constexpr auto kReceiveDeadline = std::chrono::seconds(2);  // for one whole launch message
constexpr auto kSendDeadline = std::chrono::seconds(5);     // for handing ours over and the answer
// One wait watches at most MAXIMUM_WAIT_OBJECTS handles: the stop event, the pipe instance
// waiting for a client, and the launches being read.
constexpr std::size_t kMaxPending = MAXIMUM_WAIT_OBJECTS - 2;
constexpr DWORD kPipeBuffer = 64 * 1024;
constexpr auto kRetryCreate = std::chrono::seconds(1);
constexpr DWORD kPollStarting = 20;  // ms between looks for the pipe of a copy that is starting

// The byte a running copy answers once its event loop has taken the launch.
constexpr char kTaken = '1';

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle own(HANDLE h) { return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h); }

int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

// The user this process runs as.
std::vector<BYTE> token_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(raw, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID sid_of(std::vector<BYTE>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

struct Names {
  std::wstring mutex;
  std::wstring pipe;
  std::vector<BYTE> user;  // TOKEN_USER of this process
  std::wstring sddl;       // full access for this user, nobody else
};

Result<Names> instance_names(const std::string& identifier) {
  Names names;
  names.user = token_user(GetCurrentProcess());
  if (names.user.empty()) return fail(win::last_error("single instance: the user of this process"));
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid_of(names.user), &text)) return fail(win::last_error("single instance: SID"));
  const std::wstring sid(text);
  LocalFree(text);
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::wstring id = win::widen(identifier);
  names.mutex = L"Local\\" + id + L"-" + sid;
  names.pipe = L"\\\\.\\pipe\\" + id + L"-" + sid + L"-" + std::to_wstring(session);
  names.sddl = L"D:P(A;;GA;;;" + sid + L")";
  return names;
}

// A security descriptor from SDDL, freed with LocalFree.
struct Security {
  explicit Security(const std::wstring& sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    attributes.lpSecurityDescriptor = descriptor;
  }
  ~Security() { LocalFree(descriptor); }
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// first: the instance that creates the pipe; it fails where anyone already holds the name.
Handle create_pipe(const Names& names, bool first, DWORD& error) {
  Security security(names.sddl);
  if (security.descriptor == nullptr) {  // never the default DACL, which lets everyone read
    error = GetLastError();
    return nullptr;
  }
  const DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  Handle pipe = own(CreateNamedPipeW(names.pipe.c_str(), open, mode, PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer,
                                     0, &security.attributes));
  error = pipe ? ERROR_SUCCESS : GetLastError();
  return pipe;
}

Error failure(const std::wstring& name, DWORD code) {
  return fail("single instance: " + win::narrow(name) + ": " + win::error_text(code));
}

bool server_is_us(HANDLE pipe, Names& names) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) return false;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto server = token_user(process.get());
  return !server.empty() && EqualSid(sid_of(server), sid_of(names.user));
}

// Waits for an overlapped operation until the deadline; cancels it when the time is up.
bool finish(HANDLE file, OVERLAPPED& ov, DWORD& done, Clock::time_point deadline) {
  if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(millis_left(deadline))) != WAIT_OBJECT_0) CancelIoEx(file, &ov);
  return GetOverlappedResult(file, &ov, &done, TRUE) != 0;
}

// Sends the launch as one message and waits for the running copy's answer, all within one
// deadline. Answers whether the running copy took it.
bool hand_over(HANDLE pipe, const std::string& data, Clock::time_point deadline) {
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return false;
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD done = 0;
  if (!WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), nullptr, &ov) &&
      GetLastError() != ERROR_IO_PENDING)
    return false;
  if (!finish(pipe, ov, done, deadline) || done != data.size()) return false;
  char answer = 0;
  ov = OVERLAPPED{};
  ov.hEvent = event.get();
  if (!ReadFile(pipe, &answer, 1, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) return false;
  return finish(pipe, ov, done, deadline) && done == 1 && answer == kTaken;
}

// One pipe instance: waiting for a client, then reading its launch, then, answered,
// waiting for the client to close its end (closing ours first could drop the answer).
struct Instance {
  enum class Stage { Listening, Reading, Answered };

  explicit Instance(Handle p) : pipe(std::move(p)), event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Instance() {
    if (busy) {
      CancelIoEx(pipe.get(), &ov);
      DWORD done = 0;
      GetOverlappedResult(pipe.get(), &ov, &done, TRUE);
    }
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void begin() {
    ov = OVERLAPPED{};
    ov.hEvent = event.get();
    ResetEvent(event.get());
  }

  // false when the pipe failed.
  bool listen() {
    begin();
    if (ConnectNamedPipe(pipe.get(), &ov)) return busy = true;
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {  // the client came before the wait: no I/O pending
      SetEvent(event.get());
      busy = false;
      return true;
    }
    busy = error == ERROR_IO_PENDING;
    return busy;
  }

  bool read() {
    begin();
    if (ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &ov)) return busy = true;
    const DWORD error = GetLastError();
    busy = error == ERROR_IO_PENDING || error == ERROR_MORE_DATA;
    return busy;
  }

  bool ready() const { return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }

  Handle pipe;
  Handle event;
  OVERLAPPED ov{};
  bool busy = false;  // an operation may still use ov
  Stage stage = Stage::Listening;
  Clock::time_point deadline;
  std::string data;
  std::array<char, 8192> buffer{};
};

class WindowsSingleInstance final : public SingleInstance {
 public:
  WindowsSingleInstance(Handle mutex, Names names, Handle pipe)
      : mutex_(std::move(mutex)), names_(std::move(names)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    listening_ = std::make_unique<Instance>(std::move(pipe));
    if (!listening_->listen()) listening_.reset();
  }
  ~WindowsSingleInstance() override { release(); }
  WindowsSingleInstance(const WindowsSingleInstance&) = delete;
  WindowsSingleInstance& operator=(const WindowsSingleInstance&) = delete;

  void serve(std::function<bool(Launch)> handler) override {
    thread_ = std::thread([this, handler = std::move(handler)] { loop(handler); });
  }

  void release() override {
    SetEvent(stop_.get());
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    close_all();
  }

 private:
  using Iterator = std::list<std::unique_ptr<Instance>>::iterator;

  void close_all() {
    pending_.clear();
    listening_.reset();
    mutex_.reset();
  }

  void loop(const std::function<bool(Launch)>& handler) {
    auto retry_at = Clock::time_point::max();
    for (;;) {
      if (!listening_ && Clock::now() >= retry_at) {
        retry_at = Clock::time_point::max();
        if (!accept_next()) retry_at = Clock::now() + kRetryCreate;
      }
      std::vector<HANDLE> handles{stop_.get()};
      if (listening_) handles.push_back(listening_->event.get());
      auto next = retry_at;
      for (const auto& p : pending_) {
        handles.push_back(p->event.get());
        next = std::min(next, p->deadline);
      }
      const DWORD timeout = next == Clock::time_point::max() ? INFINITE : static_cast<DWORD>(millis_left(next));
      if (WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout) == WAIT_FAILED)
        return;
      if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;

      for (auto p = pending_.begin(); p != pending_.end();) {
        if (!(*p)->ready()) {
          ++p;
          continue;
        }
        bool gave_up = false;
        p = step(p, handler, gave_up);
        if (gave_up) {
          // Its event loop no longer takes launches: the launch it let down starts on its
          // own and takes over, and later launches must reach that copy, not this one.
          close_all();
          return;
        }
      }
      if (listening_ && listening_->ready()) {
        DWORD done = 0;
        const bool connected =
            !listening_->busy || GetOverlappedResult(listening_->pipe.get(), &listening_->ov, &done, FALSE) != 0;
        listening_->busy = false;
        if (connected) {
          if (pending_.size() >= kMaxPending) pending_.pop_front();
          listening_->stage = Instance::Stage::Reading;
          listening_->deadline = Clock::now() + kReceiveDeadline;
          if (listening_->read()) pending_.push_back(std::move(listening_));
        }
        listening_.reset();
        if (!accept_next()) retry_at = Clock::now() + kRetryCreate;
      }
      const auto now = Clock::now();
      for (auto p = pending_.begin(); p != pending_.end();)
        p = (*p)->deadline <= now ? pending_.erase(p) : std::next(p);
    }
  }

  bool accept_next() {
    DWORD error = ERROR_SUCCESS;
    auto pipe = create_pipe(names_, false, error);
    if (!pipe) return false;
    listening_ = std::make_unique<Instance>(std::move(pipe));
    if (listening_->listen()) return true;
    listening_.reset();
    return false;
  }

  Iterator step(Iterator p, const std::function<bool(Launch)>& handler, bool& gave_up) {
    Instance& in = **p;
    DWORD done = 0;
    const bool whole = GetOverlappedResult(in.pipe.get(), &in.ov, &done, FALSE) != 0;
    const DWORD error = whole ? ERROR_SUCCESS : GetLastError();
    in.busy = false;
    if (in.stage == Instance::Stage::Answered || (!whole && error != ERROR_MORE_DATA)) return pending_.erase(p);
    if (in.data.size() + done > kMaxLaunchBytes) return pending_.erase(p);
    in.data.append(in.buffer.data(), done);
    if (!whole) return in.read() ? std::next(p) : pending_.erase(p);

    // The whole message is here: the sender waits for the answer.
    auto launch = decode_launch(in.data);
    if (!launch) return pending_.erase(p);
    if (!handler(std::move(launch).value())) {
      gave_up = true;
      return pending_.erase(p);
    }
    in.begin();
    if (!WriteFile(in.pipe.get(), &kTaken, 1, nullptr, &in.ov) && GetLastError() != ERROR_IO_PENDING)
      return pending_.erase(p);
    in.busy = true;
    if (!finish(in.pipe.get(), in.ov, done, Clock::now() + std::chrono::milliseconds(200))) return pending_.erase(p);
    in.busy = false;
    in.stage = Instance::Stage::Answered;
    in.data.clear();
    return in.read() ? std::next(p) : pending_.erase(p);
  }

  Handle mutex_;
  Names names_;
  Handle stop_;
  std::unique_ptr<Instance> listening_;
  std::list<std::unique_ptr<Instance>> pending_;  // oldest first
  std::thread thread_;
};

// Becomes the first copy under the mutex it holds. checked_pipe: a pipe of this name was
// found to be served by this user, so joining it is safe; otherwise the pipe must be new.
Result<InstanceClaim> become_primary(Handle mutex, Names names, bool checked_pipe) {
  DWORD error = ERROR_SUCCESS;
  Handle pipe = create_pipe(names, true, error);
  if (!pipe && checked_pipe) pipe = create_pipe(names, false, error);
  if (!pipe) return failure(names.pipe, error);
  InstanceClaim claim;
  claim.primary = std::make_unique<WindowsSingleInstance>(std::move(mutex), std::move(names), std::move(pipe));
  return claim;
}

// The pipe of the running copy, or nothing with the reason in error.
Handle open_pipe(const Names& names, Clock::time_point deadline, DWORD& error) {
  for (;;) {
    // Identification only: a server that is not who it claims to be cannot act as us.
    HANDLE pipe = CreateFileW(names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return Handle(pipe);
    error = GetLastError();
    if (error != ERROR_PIPE_BUSY || millis_left(deadline) == 0) return nullptr;
    WaitNamedPipeW(names.pipe.c_str(), static_cast<DWORD>(std::max(1, millis_left(deadline))));
  }
}

std::string held_by_another_user(const Names& names) {
  return "single instance: " + win::narrow(names.pipe) + " is held by another user; the launch was not handed over";
}

}  // namespace

Result<std::wstring> launch_pipe_name(const std::string& identifier) {
  auto names = instance_names(identifier);
  if (!names) return fail(names.error());
  return names->pipe;
}

Result<InstanceClaim> claim_single_instance(const std::string& identifier, const Launch& launch) {
  auto named = instance_names(identifier);
  if (!named) return fail(named.error());
  Names& names = *named;
  const auto deadline = Clock::now() + kSendDeadline;
  for (;;) {
    Security security(names.sddl);
    if (security.descriptor == nullptr) return failure(names.mutex, GetLastError());
    Handle mutex(CreateMutexW(&security.attributes, FALSE, names.mutex.c_str()));
    const DWORD created = GetLastError();
    if (!mutex) return failure(names.mutex, created);
    if (created != ERROR_ALREADY_EXISTS) return become_primary(std::move(mutex), std::move(names), false);

    // A copy runs, or is starting and has no pipe yet.
    DWORD error = ERROR_SUCCESS;
    if (Handle pipe = open_pipe(names, deadline, error)) {
      if (!server_is_us(pipe.get(), names)) return fail(held_by_another_user(names));
      if (hand_over(pipe.get(), encode_launch(launch), deadline)) {
        InstanceClaim claim;
        claim.handed_over = true;
        return claim;
      }
      // The running copy did not answer: this launch starts normally and takes over.
      return become_primary(std::move(mutex), std::move(names), true);
    }
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) return failure(names.pipe, error);
    // The copy that holds the mutex never opened its pipe: it is stuck before taking launches.
    if (millis_left(deadline) == 0) return become_primary(std::move(mutex), std::move(names), false);
    mutex.reset();  // so that a copy that ends meanwhile leaves the name free
    Sleep(kPollStarting);
  }
}

Result<bool> hand_to_running_instance(const std::string& identifier, const Launch& launch) {
  auto named = instance_names(identifier);
  if (!named) return fail(named.error());
  Names& names = *named;
  const auto deadline = Clock::now() + kSendDeadline;
  for (;;) {
    Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str()));
    if (!mutex) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? Result<bool>(false) : failure(names.mutex, error);
    }
    DWORD error = ERROR_SUCCESS;
    if (Handle pipe = open_pipe(names, deadline, error)) {
      if (!server_is_us(pipe.get(), names)) return fail(held_by_another_user(names));
      if (!hand_over(pipe.get(), encode_launch(launch), deadline))
        return fail(std::string("single instance: the running copy did not answer"));
      return true;
    }
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) return failure(names.pipe, error);
    if (millis_left(deadline) == 0) return false;  // a copy that never takes launches
    mutex.reset();
    Sleep(kPollStarting);
  }
}

}  // namespace movra
