// Accelerator strings come from the page (global_shortcut:register).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "shortcuts/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto accelerator = movra::shortcuts::parse_accelerator(text);
  if (!accelerator) return 0;
  FUZZ_CHECK(!accelerator->keysym.empty());
  FUZZ_CHECK(accelerator->modifiers < (1U << 4));
  // What GTK's accelerator parser reads: modifiers in angle brackets, then the keysym as it is.
  std::string gtk = movra::shortcuts::gtk_accelerator(*accelerator);
  FUZZ_CHECK(gtk.ends_with(accelerator->keysym));
  return 0;
}
