// Child processes and private servers for the real-capture tests and the
// benchmark: a PulseAudio daemon with its own runtime directories and an Xvfb on
// a free display, both bound to local sockets only and stopped on destruction.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movra::capture::testing {

using Env = std::vector<std::pair<std::string, std::string>>;

bool program_available(const std::string& name);

struct RunOutput {
  int exit_code = -1;
  std::string out;
};
// Runs to completion, capturing standard output (standard error is discarded).
RunOutput run_program(const std::vector<std::string>& argv, const Env& env = {});

// A background child, terminated and reaped on destruction.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const Env& env, int pass_fd_as_3 = -1);
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  bool started() const { return pid_ > 0; }
  bool running();
  // Waits for a natural exit; false on timeout.
  bool wait(std::chrono::milliseconds timeout);
  void stop();

 private:
  int pid_ = -1;
};

class PrivatePulse {
 public:
  // `sink_module` is e.g. "module-null-sink sink_name=virt rate=48000 format=float32le
  // channels=2"; empty for a server without any sink. Sets PULSE_SERVER in this
  // process's environment so the capture code reaches it.
  static std::optional<PrivatePulse> start(const std::string& sink_module, std::string* why = nullptr);

  PrivatePulse(PrivatePulse&&) = default;
  PrivatePulse& operator=(PrivatePulse&&) = default;
  ~PrivatePulse();

  const std::string& server() const { return server_; }
  Env env() const { return {{"PULSE_SERVER", server_}}; }
  RunOutput pactl(const std::vector<std::string>& args) const;
  // Plays a file into the default sink in the background.
  Child play(const std::string& file) const;

 private:
  PrivatePulse() = default;
  std::string dir_;
  std::string server_;
  Child daemon_;
};

class PrivateXvfb {
 public:
  // `screen` is "WIDTHxHEIGHTxDEPTH"; `extra` are further server options (for example
  // "-extension", "MIT-SHM" to run without shared memory). Sets DISPLAY in this process's
  // environment.
  static std::optional<PrivateXvfb> start(const std::string& screen, std::string* why = nullptr,
                                          const std::vector<std::string>& extra = {});

  PrivateXvfb(PrivateXvfb&&) = default;
  PrivateXvfb& operator=(PrivateXvfb&&) = default;
  ~PrivateXvfb() = default;

  const std::string& display() const { return display_; }
  Env env() const { return {{"DISPLAY", display_}}; }

 private:
  PrivateXvfb() = default;
  std::string display_;
  Child server_;
};

// Leak checks: open descriptors of this process, System V shared-memory segments.
int open_fd_count();
int shm_segment_count();

}  // namespace movra::capture::testing
