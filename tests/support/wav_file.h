#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantreel::test {

// A WAV file of 32-bit float samples, interleaved frame by frame, exactly as given.
std::string floatWav(const std::vector<float>& interleaved, std::uint16_t channels,
                     std::uint32_t rate);

}  // namespace vantreel::test
