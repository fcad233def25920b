#pragma once

#include "neural/BaseLayer.h"
#include "neural/LayerKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace morvane::neural::testing
{

/** A target that records what reaches it and answers with a fixed result. */
class ProbeLayer : public BaseLayer
{
public:
    explicit ProbeLayer(bool answer = false) : BaseLayer(LayerType::fillMask), result(answer) {}

    bool push(Tensor<float> const& tensor, BaseLayer* from) override
    {
        received.push_back(tensor);
        senders.push_back(from);
        received.back().ensureUnique();
        events.push_back('p');
        return result;
    }

    void triggerForward() override
    {
        ++ticks;
        events.push_back('t');
    }

    bool result;
    int ticks = 0;
    /** 'p' for every push, 't' for every tick, in order. */
    std::string events;
    std::vector<Tensor<float>> received;
    std::vector<BaseLayer*> senders;
};

/** The kernel forms this processor runs: the baseline always, AVX2 when it has it. */
inline std::vector<kernels::Form> availableForms()
{
    std::vector<kernels::Form> forms{kernels::Form::baseline};
    if (kernels::isAvailable(kernels::Form::avx2))
        forms.push_back(kernels::Form::avx2);
    return forms;
}

/** A form's name for failure messages. */
inline char const* nameOf(kernels::Form form)
{
    return form == kernels::Form::avx2 ? "avx2 form" : "baseline form";
}

/** A tensor of the given shape with values from f(index). */
inline Tensor<float> makeTensor(std::vector<int> const& shape, std::function<float(int)> const& f)
{
    Tensor<float> t(shape);
    for (int i = 0; i < t.getElementCount(); ++i)
        t.getValues()[i] = f(i);
    return t;
}

/** A tensor of the given shape with seeded uniform values in [-1, 1]. */
inline Tensor<float> randomTensor(std::vector<int> const& shape, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    return makeTensor(shape, [&](int) { return dist(rng); });
}

/** Element-wise comparison with an absolute tolerance, reporting the first failing index. */
inline void expectNear(float const* actual, float const* expected, int n, float tolerance, char const* what = "")
{
    for (int i = 0; i < n; ++i)
    {
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
        {
            ADD_FAILURE() << what << " differs at index " << i << ": " << actual[i] << " vs " << expected[i];
            return;
        }
    }
}

} // namespace morvane::neural::testing
