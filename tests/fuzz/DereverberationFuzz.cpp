// Drives one dereverberation engine, without a network (Voice mode passes the audio through),
// through the operations of DereverberationFuzzDriver.h at rates from 50 Hz to 96 kHz.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/DereverberationFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace quellum::fuzz;
    Bytes bytes(data, size);
    Dereverberation engine;
    static constexpr double rates[] = {48000.0, 44100.0, 19200.0, 8000.0, 96000.0, 50.0};
    driveEngine(engine, bytes, rates);
    return 0;
}
