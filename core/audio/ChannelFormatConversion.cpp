/*
 * Mixes an input block into output channels through a weight matrix with a row per output speaker
 * and a column per input speaker. Setting a new format pair stores it first and then derives the
 * weights from the stored speaker positions; processing applies whatever matrix is current.
 * Weights set by hand stay in force until a different pair arrives. Setters, getter and processing
 * take the same lock, so a block is mixed with one consistent set of formats and weights.
 */
#include "core/audio/ChannelFormatConversion.h"

#include <algorithm>
#include <cmath>

#include "core/vo/VectorOperations.h"

namespace morvane::audio
{
namespace
{

// Builds the descriptions when they are missing or stale (setSpeakerId leaves
// them as they were).
void ensureDescriptions(AudioFormat const& format)
{
    // The size comparison comes first so that the loop can index both lists, and it ends at the
    // first missing or mismatched entry.
    bool current = format.descriptions.size() == format.speakers.size();
    for (std::size_t i = 0; current && i < format.speakers.size(); ++i)
        current = format.descriptions[i] != nullptr && format.descriptions[i]->id == format.speakers[i];
    if (!current)
        format.updateSpeakerDescriptions();
}

} // namespace

ChannelFormatConversion::ChannelFormatConversion() = default;
ChannelFormatConversion::~ChannelFormatConversion() = default;

std::string ChannelFormatConversion::getName()
{
    return "Channel format converter";
}

bool ChannelFormatConversion::setFormat(AudioFormat const& input, AudioFormat const& output)
{
    std::lock_guard<std::recursive_mutex> lock(conversionLock);
    // Setting the current pair again leaves the matrix alone, so weights put in through
    // setMixMatrix survive it.
    if (input == inputFormat && output == outputFormat)
        return formatAccepted;

    BaseAudioProcessor::setFormat(input, output);
    if (!(input.sampleRate == output.sampleRate))
    {
        // The new formats are already stored here, so weights left from the previous pair would be
        // applied to the wrong layout.
        mixMatrix = Signal32{};
        formatAccepted = false;
        return false;
    }
    computePositionMatrix();
    formatAccepted = true;
    return true;
}

// Runs with conversionLock held and after the base has stored the formats, since it reads them
// from the members.
void ChannelFormatConversion::computePositionMatrix()
{
    ensureDescriptions(inputFormat);
    ensureDescriptions(outputFormat);
    auto const& inputs = inputFormat.descriptions;
    auto const& outputs = outputFormat.descriptions;
    int const numInputs = static_cast<int>(inputs.size());
    int const numOutputs = static_cast<int>(outputs.size());

    float lowest = 0.0f;
    float highest = 0.0f;
    for (int o = 0; o < numOutputs; ++o)
    {
        float const y = outputs[static_cast<std::size_t>(o)]->y;
        // The first speaker seeds both limits; starting from 0 would act like an additional
        // speaker at depth 0.
        lowest = o == 0 ? y : std::min(lowest, y);
        highest = o == 0 ? y : std::max(highest, y);
    }
    // Front-back distance counts only for an output layout whose speakers
    // differ in depth.
    bool const useDepth = std::fabs(highest - lowest) > 0.01f;

    Signal32 matrix(numOutputs, numInputs, 0.0f);
    for (int o = 0; o < numOutputs; ++o)
    {
        SpeakerDescription const& out = *outputs[static_cast<std::size_t>(o)];
        float* row = matrix.getChannel(o);
        float sum = 0.0f;
        for (int i = 0; i < numInputs; ++i)
        {
            SpeakerDescription const& in = *inputs[static_cast<std::size_t>(i)];
            // Full weight up to a distance of 1, then a linear fall to 0 at distance 2. For an
            // output at x = -1, inputs at x = -1, 0 and 1 get 1, 1 and 0, which become 0.5, 0.5
            // and 0 after the division below.
            float w = std::min(1.0f, 2.0f - std::fabs(in.x - out.x));
            if (useDepth)
                w *= std::min(1.0f, 2.0f - std::fabs(in.y - out.y));
            row[i] = w;
            sum += w;
        }
        // Makes the row add up to 1, so a signal present equally in all inputs keeps its level.
        // The test avoids dividing by a zero sum.
        if (sum > 0.0f)
            for (int i = 0; i < numInputs; ++i)
                row[i] /= sum;
    }
    mixMatrix = std::move(matrix);
}

void ChannelFormatConversion::setMixMatrix(Signal32 const& matrix)
{
    std::lock_guard<std::recursive_mutex> lock(conversionLock);
    mixMatrix = matrix;
}

Signal32 ChannelFormatConversion::getMixMatrix()
{
    std::lock_guard<std::recursive_mutex> lock(conversionLock);
    return mixMatrix;
}

Signal32 ChannelFormatConversion::process(Signal32 const& block, bool bypass)
{
    std::lock_guard<std::recursive_mutex> lock(conversionLock);
    int const n = block.getNumSamples();
    if (bypass || !block.hasStore() || n <= 0)
        return block;

    int const numOutputs = outputFormat.getNumOfChannels();
    Signal32 result(numOutputs, n, 0.0f);
    // A matrix set by hand or an incoming block may not match the formats in size, so both loops
    // stop at the smallest count; output channels without a row keep their zeros.
    int const rows = std::min(numOutputs, mixMatrix.getNumChannels());
    int const columns = std::min({block.getNumChannels(), inputFormat.getNumOfChannels(), mixMatrix.getNumSamples()});
    for (int o = 0; o < rows; ++o)
    {
        float const* weights = mixMatrix.getChannel(o);
        for (int i = 0; i < columns; ++i)
            if (weights[i] != 0.0f)
                vo::constantMultiplyAndAdd(block.getChannel(i), weights[i], result.getChannel(o), n);
    }
    return result;
}

} // namespace morvane::audio
