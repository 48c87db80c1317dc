#include "bridge/command_table.h"

namespace movra::bridge {

namespace {
std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }
}  // namespace

const Json& Args::require(std::string_view name, bool (Json::*is)() const noexcept, std::string_view type) const {
  auto it = args_.is_object() ? args_.find(name) : args_.end();
  if (it == args_.end() || it->is_null())
    throw ArgumentError("command " + quoted(command_) + " missing required argument " + quoted(name));
  if (!((*it).*is)())
    throw ArgumentError("command " + quoted(command_) + " invalid argument " + quoted(name) + ": expected " +
                        std::string(type));
  return *it;
}

bool Args::has(std::string_view name) const {
  return args_.is_object() && args_.contains(name) && !args_.at(std::string(name)).is_null();
}

bool Args::boolean(std::string_view name) const { return require(name, &Json::is_boolean, "a boolean").get<bool>(); }
double Args::number(std::string_view name) const { return require(name, &Json::is_number, "a number").get<double>(); }
std::string Args::string(std::string_view name) const {
  return require(name, &Json::is_string, "a string").get<std::string>();
}
const Json& Args::object(std::string_view name) const { return require(name, &Json::is_object, "an object"); }

std::optional<bool> Args::optional_boolean(std::string_view name) const {
  return has(name) ? std::optional(boolean(name)) : std::nullopt;
}
std::optional<double> Args::optional_number(std::string_view name) const {
  return has(name) ? std::optional(number(name)) : std::nullopt;
}
std::optional<std::string> Args::optional_string(std::string_view name) const {
  return has(name) ? std::optional(string(name)) : std::nullopt;
}

void CommandTable::add(std::string name, Handler handler, RunOn run_on, Access access) {
  commands_[std::move(name)] = Command{std::move(handler), run_on, access};
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace movra::bridge
