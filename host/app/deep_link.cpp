#include "app/deep_link.h"

#include <algorithm>

namespace movra {
namespace {

bool continues_query(std::string_view arg) {
  return !arg.empty() && arg.find('=') != std::string_view::npos && arg.find("://") == std::string_view::npos &&
         arg.front() != '-';
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args) {
  auto first =
      std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(kSchemePrefix); });
  if (first == args.end()) return std::nullopt;
  std::string url = *first;
  for (auto it = std::next(first); it != args.end() && continues_query(*it); ++it) url += "&" + *it;
  return url;
}

std::vector<std::string> without_deep_link(const std::vector<std::string>& args) {
  auto first =
      std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.starts_with(kSchemePrefix); });
  if (first == args.end()) return args;
  auto last = std::next(first);
  while (last != args.end() && continues_query(*last)) ++last;
  std::vector<std::string> rest(args.begin(), first);
  rest.insert(rest.end(), last, args.end());
  return rest;
}

}  // namespace movra
