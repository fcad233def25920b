// Loads arbitrary bytes as a model file; whatever loads is run for a few frames, with a control
// layer spliced in, so that every accepted geometry is also pushed through.

#include "core/files/MemoryStream.h"
#include "neural/ControlLayer.h"
#include "neural/NeuralModel.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace morvane;
    auto stream = std::make_shared<files::MemoryStream> (data, size);
    neural::NeuralModel model;
    if (! model.loadModel (stream))
        return 0;

    model.insertControlLayer (std::make_shared<neural::ControlLayer>());
    neural::Tensor<float> frame ({ 1, model.frequencySize, 1 });
    neural::Tensor<float> taken;
    for (int t = 0; t < 6; ++t)
    {
        for (int f = 0; f < model.frequencySize; ++f)
            frame.getValues()[f] = static_cast<float> ((t * 31 + f * 7) % 13) * 0.1f;
        // A loaded model accepts every input frame: a throw here is a loader fault.
        model.input->push (frame, nullptr);
        while (model.output->takeOldest (taken))
            ;
        if (t == 3)
            model.reset();
    }
    return 0;
}

// Seeds: every model file of the golden-vector tests.
extern "C" void QuellumFuzzSeeds (std::vector<std::vector<uint8_t>>& seeds)
{
    for (char const* name : { "conv_chain", "strided_dilated", "time_stride", "nested_time_stride", "unet", "old_version_misc" })
    {
        std::ifstream in (std::string (QUELLUM_SOURCE_DIR) + "/tests/data/neural/" + name + ".rna", std::ios::binary);
        std::vector<uint8_t> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        if (! bytes.empty())
            seeds.push_back (std::move (bytes));
    }
}
