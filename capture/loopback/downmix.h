#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "loopback/sample_format.h"

namespace movra::capture {

// Appends one mono sample per frame of interleaved device samples: the mean of the
// frame's channels. 16-bit integers are scaled by 2^-15 first so that both sample
// kinds give the same result for the same signal. Frames beyond the data are ignored.
void downmix_append(std::span<const std::byte> interleaved, std::size_t frames, const SampleFormat& format,
                    std::vector<float>& mono);

}  // namespace movra::capture
