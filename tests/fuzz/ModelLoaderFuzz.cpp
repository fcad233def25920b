// Loads arbitrary bytes as a model file; whatever loads is run for a few frames, with a control
// layer spliced in, so that every accepted geometry is also pushed through.

#include "core/files/MemoryStream.h"
#include "neural/ControlLayer.h"
#include "neural/NeuralModel.h"
#include "tests/neural/ModelFileBuilder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace morvane;
    auto stream = std::make_shared<files::MemoryStream>(data, size);
    neural::NeuralModel model;
    if (!model.loadModel(stream))
        return 0;

    model.insertControlLayer(std::make_shared<neural::ControlLayer>());
    neural::Tensor<float> frame({1, model.frequencySize, 1});
    neural::Tensor<float> taken;
    for (int t = 0; t < 6; ++t)
    {
        for (int f = 0; f < model.frequencySize; ++f)
            frame.getValues()[f] = static_cast<float>((t * 31 + f * 7) % 13) * 0.1f;
        // A loaded model accepts every input frame: a throw here is a loader fault.
        model.input->push(frame, nullptr);
        while (model.output->takeOldest(taken))
            ;
        if (t == 3)
            model.reset();
    }
    return 0;
}

// Seeds: every model file of the golden-vector tests, and small graphs at the edges of the
// accepted geometry (largest strides, dilations and offsets, deep up-sampling, wide joins).
extern "C" void QuellumFuzzSeeds(std::vector<std::vector<uint8_t>>& seeds)
{
    for (char const* name :
         {"conv_chain", "strided_dilated", "time_stride", "nested_time_stride", "unet", "old_version_misc"})
    {
        std::ifstream in(std::string(QUELLUM_SOURCE_DIR) + "/tests/data/neural/" + name + ".rna", std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!bytes.empty())
            seeds.push_back(std::move(bytes));
    }

    using morvane::neural::testing::ModelFileBuilder;
    {
        ModelFileBuilder file;
        file.header(4097, 254, 3).int32(3);
        file.layer("down", 2, "input")
            .tensor({2, 2, 1, 3}, {}, 0.5f)
            .tensor({3}, {}, 0.1f)
            .geometry(127, 127, 127, 2, 127);
        file.layer("up", 3, "down").tensor({3, 5, 2, 3}, {}, 0.25f).tensor({}).geometry(127, 127, 1, 1, 5);
        file.string("cat").int16(9).int16(2).string("up").string("input").string("cat");
        seeds.push_back(file.bytes);
    }
    {
        ModelFileBuilder file;
        file.header(4096, 16, 0).int32(4);
        file.layer("a", 3, "input").tensor({1, 3, 2, 1}, {}, 1.0f).tensor({2}).geometry(1, 4, 1, 1, 0);
        file.layer("b", 2, "a").tensor({1, 3, 4, 2}, {}, 1.0f).tensor({}).geometry(1, 4, 1, 1, 0);
        file.layer("d", 14, "b").int8(-1).int8(7).tensor({16, 16, 4}, {}, 0.01f);
        file.layer("l", 12, "d").float32(0.3f);
        file.string("l");
        seeds.push_back(file.bytes);
    }
}
