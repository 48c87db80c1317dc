#pragma once
// One table for every name the page can call: application commands (snake_case) and
// platform operations ("group:operation"). Dispatch is by exact name.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/result.h"

namespace movra::bridge {

using Json = nlohmann::json;

enum class RunOn { MainThread, TaskPool };

// Platform operations are granted to the application's own windows only.
enum class Access { AnyWindow, AppWindows };

struct Caller {
  std::string label;  // the window whose page made the call
  // The secret only that window's bridge script knows; a message without it came from
  // somewhere else (a frame inside the page). Empty: not checked.
  std::string bridge_token;
};

// Typed access to a call's arguments; every failure names the command and the argument.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  bool boolean(std::string_view name) const;
  double number(std::string_view name) const;
  std::string string(std::string_view name) const;
  const Json& object(std::string_view name) const;

  bool has(std::string_view name) const;
  std::optional<bool> optional_boolean(std::string_view name) const;
  std::optional<double> optional_number(std::string_view name) const;
  std::optional<std::string> optional_string(std::string_view name) const;
  const Json& raw() const { return args_; }

 private:
  const Json& require(std::string_view name, bool (Json::*is)() const noexcept, std::string_view type) const;
  std::string_view command_;
  const Json& args_;
};

// Thrown by Args and caught by the dispatcher, so handlers stay straight-line code.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Handler = std::function<Result<Json>(const Args&, const Caller&)>;

struct Command {
  Handler handler;
  RunOn run_on = RunOn::MainThread;
  Access access = Access::AnyWindow;
};

class CommandTable {
 public:
  void add(std::string name, Handler handler, RunOn run_on = RunOn::MainThread, Access access = Access::AnyWindow);
  const Command* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace movra::bridge
