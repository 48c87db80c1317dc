#include "platform/command_line.h"

namespace movra::platform {

std::string quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

Result<std::string> command_line(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail("nothing to start");
  for (const auto& argument : argv)
    if (argument.find('\0') != std::string::npos) return fail("an argument holds a NUL character");
  if (argv.front().find('"') != std::string::npos) return fail("a program name cannot hold a quote: " + argv.front());
  std::string line = "\"" + argv.front() + "\"";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += ' ';
    line += quote_argument(argv[i]);
  }
  return line;
}

}  // namespace movra::platform
