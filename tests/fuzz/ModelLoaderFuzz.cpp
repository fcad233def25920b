// Loads arbitrary bytes as a model file; whatever loads is run for a few frames, with a control
// layer spliced in, so that every accepted geometry is also pushed through. Seeds: the models
// of the golden-vector tests, the shipped Voice model (a link to it) and small graphs at the
// edges of the accepted geometry (largest strides, dilations and offsets, deep up-sampling,
// wide joins, the old header with a dense and a leaky layer).

#include "core/files/MemoryStream.h"
#include "neural/ControlLayer.h"
#include "neural/NeuralModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>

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
