#include "app/single_instance.h"

#include <nlohmann/json.hpp>

namespace movra {

std::string encode_launch(const Launch& launch) {
  return nlohmann::json{{"args", launch.args}, {"cwd", launch.cwd}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace);
}

Result<Launch> decode_launch(std::string_view bytes) {
  auto j = nlohmann::json::parse(bytes, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return fail("malformed launch message");
  Launch launch;
  for (const auto& a : j["args"]) {
    if (!a.is_string()) return fail("malformed launch message");
    launch.args.push_back(a.get<std::string>());
  }
  if (j.contains("cwd") && j["cwd"].is_string()) launch.cwd = j["cwd"].get<std::string>();
  return launch;
}

}  // namespace movra
