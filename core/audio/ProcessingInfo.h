#pragma once

#include <cstdint>

namespace morvane::audio
{

/** What a processor tells the shell about its timing. */
struct ProcessingInfo
{
    /** Read by nobody. */
    std::int32_t reservedInt = 0;
    /** Samples by which the output lags the input; the shell delays its output queue by it. */
    std::int32_t latencySamples = 0;
    /** Added by the shell to the latency it reports to the host. */
    std::int32_t extraLatencySamples = 0;
    /** Read by nobody. */
    double reservedDouble = 1.0;
    /** Read by nobody. */
    std::uint64_t reservedWord = 0;
};

} // namespace morvane::audio
