// Command-line arguments: what the OS hands a launch through the movra:// scheme, split by
// a shell or not. Arguments are separated by NUL bytes in the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/deep_link.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  auto url = movra::deep_link_from_args(args);
  if (url) {
    FUZZ_CHECK(url->starts_with(movra::kSchemePrefix));
    FUZZ_CHECK(url->size() <= size + args.size());
  }
  return 0;
}
