// The single-instance message: any local process of the user can write to the socket.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/single_instance.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto launch = movra::decode_launch(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!launch.ok()) return 0;
  // What decodes, encodes back to the same launch.
  auto again = movra::decode_launch(movra::encode_launch(*launch));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->args == launch->args);
  FUZZ_CHECK(again->cwd == launch->cwd);
  return 0;
}
