#pragma once
// `movra --action <name>`: a shortcut's action run from a command line. The desktop's own
// keyboard settings can bind it to keys where the host cannot grab any (a Wayland session
// without the shortcuts portal), so it is also the way back out of click-through.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace movra {

inline constexpr std::string_view kActionFlag = "--action";

struct Action {
  std::string_view name;
  // The overlay command it sends, as a shortcut press would; null for "show-hide", which
  // the host does itself (a hidden page cannot show its own window).
  nlohmann::json command;
};

// Every action, in the order the help text lists them.
const std::vector<Action>& actions();

// The action a command line asks for: nothing without "--action", a failure naming the
// known actions when the name is missing or unknown.
std::optional<Result<Action>> action_from_args(const std::vector<std::string>& args);

// This program as a key binding runs it, up to the action's name: "<executable> --action".
std::string action_command(const std::filesystem::path& executable);

// The file of the running program (Linux: /proc/self/exe); empty when unknown.
std::filesystem::path executable_path();

// The program's arguments (argv[0] excluded) as UTF-8: on Windows read from the wide
// command line, since argv there is in the ANSI code page and loses what it can't show.
std::vector<std::string> program_args(int argc, char** argv);

}  // namespace movra
