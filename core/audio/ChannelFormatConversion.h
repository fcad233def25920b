#pragma once

#include <mutex>
#include <string>

#include "core/audio/BaseAudioProcessor.h"
#include "core/audio/Signal.h"

namespace morvane::audio
{

/**
    Mixes input channels into output channels through a weight matrix that
    setFormat computes from the speaker positions of the two formats, or that
    the owner replaces (for example by the 2 x 2 mid/side matrix
    1/sqrt(2) [[1, 1], [1, -1]], which applied twice is the identity).

    The matrix has one channel per output speaker and one sample per input
    speaker: entry (i, j) is the weight of input channel j in output channel i.

    Threads: setFormat on the message thread, process on the audio thread, both
    under conversionLock (recursive, so the owner may call them while holding
    it).
*/
class ChannelFormatConversion : public BaseAudioProcessor
{
public:
    ChannelFormatConversion();
    ~ChannelFormatConversion() override;

    using BaseAudioProcessor::process;

    /**
        (input, output). For the current pair, returns what the last call for
        it returned and tells nobody. Otherwise stores both (telling the
        listeners, as the base does); when the rates differ (or either is NaN)
        the pair is refused: the matrix becomes empty and the result is false.
        Otherwise the position matrix is computed and the result is true.
        Message thread; locks conversionLock; allocates.
    */
    bool setFormat(AudioFormat const& input, AudioFormat const& output) override;

    /**
        (block, bypass). With bypass set, or a block without store or samples,
        the block itself. Otherwise a new signal of one channel per output
        speaker and the block's length: output i = sum over input channels j
        (below the block's channel count and the input speaker count) of
        weight (i, j) x input j. Entries outside the matrix count as 0, so an
        empty matrix (refused formats) gives silence.
        Audio thread; locks conversionLock; allocates: the result.
    */
    Signal32 process(Signal32 const& block, bool bypass) override;

    /** "Channel format converter". */
    std::string getName() override;

    /**
        Replaces the weight matrix (one channel per output, one sample per
        input; shares the store, which stays intact if the caller writes to its
        copy later). The next setFormat with another format pair recomputes it.
        Any thread; locks conversionLock; allocates nothing.
    */
    void setMixMatrix(Signal32 const& matrix);

    /** A copy of the current matrix (sharing its store). Locks conversionLock. */
    [[nodiscard]] Signal32 getMixMatrix();

protected:
    /** Held by setFormat, process and the matrix accessors. */
    std::recursive_mutex conversionLock;
    /** One channel per output speaker, one sample per input speaker. */
    Signal32 mixMatrix;

private:
    void computePositionMatrix();

    // Result of the last setFormat for the current pair: a pair that was
    // refused stays refused when it is set again.
    bool formatAccepted = true;
};

} // namespace morvane::audio
