#include "bridge/dispatcher.h"

#include "bridge/window_labels.h"

namespace movra::bridge {
namespace {

Result<Json> run(const Command& command, std::string_view name, const Json& args, const Caller& caller) {
  try {
    return command.handler(Args(name, args), caller);
  } catch (const ArgumentError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    // A command must never take the host down; the page sees the failure as an error text.
    return fail("command `" + std::string(name) + "` failed: " + e.what());
  }
}

}  // namespace

Result<Json> Dispatcher::call(const Caller& caller, std::string_view name, const Json& args) const {
  const Command* command = table_.find(name);
  if (!command) return fail("command `" + std::string(name) + "` not found");
  if (command->access == Access::AppWindows && !windows::is_app_window(caller.label))
    return fail("command `" + std::string(name) + "` not allowed for window `" + caller.label + "`");
  if (!args.is_null() && !args.is_object())
    return fail("command `" + std::string(name) + "` arguments must be an object");
  return run(*command, name, args.is_null() ? Json::object() : args, caller);
}

void Dispatcher::dispatch(const Caller& caller, std::string_view message, Reply reply) const {
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    reply(fail("malformed bridge message"));
    return;
  }
  if (!caller.bridge_token.empty()) {
    auto token = parsed.find("token");
    if (token == parsed.end() || !token->is_string() || token->get_ref<const std::string&>() != caller.bridge_token) {
      reply(fail("host calls are only accepted from the application's own pages"));
      return;
    }
  }
  std::string name = parsed["cmd"].get<std::string>();
  Json args = parsed.contains("args") ? std::move(parsed["args"]) : Json::object();

  const Command* command = table_.find(name);
  if (!command || command->run_on == RunOn::MainThread) {
    reply(call(caller, name, args));
    return;
  }
  pool_.post([this, caller, name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
    auto result = call(caller, name, args);
    main_.post([reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
  });
}

}  // namespace movra::bridge
