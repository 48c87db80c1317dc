#include "loopback/sample_format.h"

namespace movra::capture {

std::string describe(const SampleFormat& format) {
  return std::to_string(format.sample_rate) + "Hz " + std::to_string(format.channels) + "ch " +
         std::to_string(format.bits_per_sample) + "bit float=" + (format.is_float() ? "true" : "false");
}

}  // namespace movra::capture
