#include "signin/linux/desktop_entry.h"

#include <sstream>
#include <vector>

#include "signin/scheme.h"

namespace movra::signin {
namespace {

// Desktop-entry Exec quoting: the path goes in double quotes with ", `, $ and \ escaped,
// and the whole value then takes the general backslash escaping of desktop entries.
std::string exec_quoted(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string desktop_entry(std::string_view executable) {
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=Movra\n"
      << "Comment=Sign-in links for the Movra desktop client\n"
      << "Exec=" << exec_quoted(executable) << " %u\n"
      << "Terminal=false\n"
      << "NoDisplay=true\n"
      << "MimeType=x-scheme-handler/" << kScheme << ";\n";
  return out.str();
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(mimeapps)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id);
  const std::string key = std::string(mime_type) + "=";
  bool in_defaults = false, written = false;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (!line.empty() && line.front() == '[') {
      if (in_defaults && !written) {
        out.push_back(entry);
        written = true;
      }
      in_defaults = line == "[Default Applications]";
    } else if (in_defaults && line.rfind(key, 0) == 0) {
      if (!written) out.push_back(entry);
      written = true;
      continue;
    }
    out.push_back(line);
  }
  if (!written) {
    if (!in_defaults) out.emplace_back("[Default Applications]");
    out.push_back(entry);
  }
  std::string text;
  for (const auto& l : out) text += l + "\n";
  return text;
}

}  // namespace movra::signin
