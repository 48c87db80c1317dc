#include "app/actions.h"

#include <algorithm>

namespace movra {

using nlohmann::json;

const std::vector<Action>& actions() {
  static const std::vector<Action> table{
      {"answer", {{"action", "answer"}}},
      {"answer-system-design", {{"action", "category-answer"}, {"category", "system-design"}}},
      {"answer-behavioral", {{"action", "category-answer"}, {"category", "behavioral"}}},
      {"screenshot", {{"action", "screenshot"}}},
      {"click-through", {{"action", "toggle-pointer-passthrough"}}},
      {"show-hide", nullptr},
      {"pause", {{"action", "toggle-pause"}}},
      {"end-session", {{"action", "end-session"}}},
      {"scroll-up", {{"action", "scroll-answer"}, {"direction", "up"}}},
      {"scroll-down", {{"action", "scroll-answer"}, {"direction", "down"}}},
      {"previous", {{"action", "history-nav"}, {"direction", "prev"}}},
      {"next", {{"action", "history-nav"}, {"direction", "next"}}},
      {"snap-left", {{"action", "snap-overlay"}, {"edge", "left"}}},
      {"snap-right", {{"action", "snap-overlay"}, {"edge", "right"}}},
      {"snap-top", {{"action", "snap-overlay"}, {"edge", "top"}}},
      {"snap-bottom", {{"action", "snap-overlay"}, {"edge", "bottom"}}},
      {"opacity-down", {{"action", "adjust-opacity"}, {"delta", -10}}},
      {"opacity-up", {{"action", "adjust-opacity"}, {"delta", 10}}},
  };
  return table;
}

std::optional<Result<Action>> action_from_args(const std::vector<std::string>& args) {
  auto flag = std::find_if(args.begin(), args.end(), [](const std::string& a) {
    return a == kActionFlag || a.starts_with(std::string(kActionFlag) + "=");
  });
  if (flag == args.end()) return std::nullopt;
  std::string name;
  if (*flag != kActionFlag)
    name = flag->substr(kActionFlag.size() + 1);
  else if (std::next(flag) != args.end())
    name = *std::next(flag);

  const auto& table = actions();
  auto found = std::find_if(table.begin(), table.end(), [&](const Action& a) { return a.name == name; });
  if (found != table.end()) return Result<Action>(*found);
  std::string known;
  for (const Action& a : table) known += (known.empty() ? "" : ", ") + std::string(a.name);
  return Result<Action>(fail((name.empty() ? std::string("--action needs a name") : "unknown action \"" + name + "\"") +
                             "; one of: " + known));
}

std::string action_command(const std::filesystem::path& executable) {
  std::string path = executable.string();
  // Desktops run a custom shortcut's command through a shell-like split: quote a path with spaces.
  if (path.find_first_of(" \t'\"") != std::string::npos) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    path = quoted + "'";
  }
  return path + " " + std::string(kActionFlag);
}

}  // namespace movra
