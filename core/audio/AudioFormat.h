#pragma once

#include "core/audio/SpeakerDescription.h"
#include "core/audio/SpeakerId.h"

#include <memory>
#include <vector>

namespace morvane::audio
{

/** What the channels of one side of a processor are: one speaker per channel and a sample
    rate. The default format is empty with rate 0. Copies share the description objects.
    Not synchronised: built and changed on the message thread, read by the audio code only
    under the processor's lock or after setFormat. */
class AudioFormat
{
public:
    AudioFormat() = default;

    /** A format with the given speakers and rate; descriptions are not built. */
    AudioFormat(std::vector<SpeakerId> speakerIds, double rate);

    /** The channel count (size of `speakers`). */
    int getNumOfChannels() const noexcept { return static_cast<int>(speakers.size()); }

    /** Resizes `descriptions` to the speaker count and replaces every entry with a new
        description built from its id. Message thread; allocates. */
    void updateSpeakerDescriptions() const;

    /** Resizes `speakers` to numChannels (new entries undefined; a negative count counts as
        0), writes the default layout for 1 to 10 channels (other counts keep the ids) and
        rebuilds the descriptions. Message thread; allocates. */
    void createDefaultChannelMapping(int numChannels);

    /** A copy (same rate) with createDefaultChannelMapping(numChannels) applied. */
    AudioFormat withNumOfChannels(int numChannels) const;

    /** Stores id at index (ignored outside the speaker list); the descriptions are brought up
        to date by updateSpeakerDescriptions. */
    void setSpeakerId(int index, SpeakerId id);

    /** Equal rates (a NaN rate is never equal) and equal speaker lists element by element;
        descriptions are not compared. */
    bool operator==(AudioFormat const& other) const noexcept;

    /** One id per channel. */
    std::vector<SpeakerId> speakers;
    /** One per speaker when built by updateSpeakerDescriptions; may be empty or stale. */
    mutable std::vector<std::shared_ptr<SpeakerDescription>> descriptions;
    /** Hz. */
    double sampleRate = 0.0;
};

} // namespace morvane::audio
