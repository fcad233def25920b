// Drives one dereverberation engine in Voice mode with the shipped network loaded through the
// operations of DereverberationFuzzDriver.h, mostly at the rates the network serves (44.1 and
// 48 kHz) and sometimes at others, where the engine must keep it out of the way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/DereverberationFuzzDriver.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace quellum::fuzz;
    static std::string const model = std::string(QUELLUM_SOURCE_DIR) + "/resources/models/QuellumDialogue.rna";
    Bytes bytes(data, size);
    Dereverberation engine;
    if (!engine.loadVoiceModel(model))
        fail("the shipped model does not load");
    engine.setParameterValue(Dereverberation::processingModeIndex, static_cast<float>(Dereverberation::Voice), nullptr,
                             false);
    static constexpr double rates[] = {48000.0, 44100.0, 48000.0, 44100.0, 48000.0, 96000.0, 19200.0, 44100.0};
    // Two dozen network frames at 48 kHz: more than its look-ahead and every switch of a run
    // needs, while each frame of the network costs a hundred times its release time here.
    constexpr int sampleBudget = 12288;
    driveEngine(engine, bytes, rates, sampleBudget);
    return 0;
}
