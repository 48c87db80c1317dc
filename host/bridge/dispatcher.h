#pragma once
#include <functional>
#include <string_view>

#include "bridge/command_table.h"
#include "platform/executor.h"

namespace movra::bridge {

using platform::Executor;
using platform::Reply;

class Dispatcher {
 public:
  // Reply is always invoked on the main executor.
  Dispatcher(const CommandTable& table, Executor& main, Executor& pool) : table_(table), main_(main), pool_(pool) {}

  // Called on the event-loop thread with the raw message a page sent:
  // {"cmd": "<name>", "args": {...}}.
  void dispatch(const Caller& caller, std::string_view message, Reply reply) const;

  // Runs one call synchronously on the current thread, whatever the command's thread.
  Result<Json> call(const Caller& caller, std::string_view name, const Json& args) const;

 private:
  const CommandTable& table_;
  Executor& main_;
  Executor& pool_;
};

}  // namespace movra::bridge
