/*
 * Keeps a format's speaker ids, its rate and the description objects derived from the ids.
 * Choosing a default layout rewrites the ids and then the descriptions, whereas the constructor
 * and single-id edits touch the ids alone, so a caller that needs descriptions afterwards must
 * rebuild them.
 */
#include "core/audio/AudioFormat.h"

#include <algorithm>
#include <array>

namespace morvane::audio
{
namespace
{
using S = SpeakerId;

// Default layouts for 1 to 10 channels, in channel order.
const std::array<std::vector<SpeakerId>, 11> defaultLayouts{{
    {},
    {S::Mono},
    {S::Left, S::Right},
    {S::Left, S::Right, S::Center},
    {S::Left, S::Right, S::LeftSurround, S::RightSurround},
    {S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround},
    {S::Left, S::Right, S::Center, S::LowFrequencyEffects, S::LeftSurround, S::RightSurround},
    {S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround, S::SideLeft, S::SideRight},
    {S::Left, S::Right, S::Center, S::LowFrequencyEffects, S::LeftSurround, S::RightSurround, S::SideLeft,
     S::SideRight},
    {S::Left, S::Right, S::Center, S::LeftSurround, S::RightSurround, S::SideLeft, S::SideRight, S::TopSideLeft,
     S::TopSideRight},
    {S::Left, S::Right, S::Center, S::LowFrequencyEffects, S::LeftSurround, S::RightSurround, S::SideLeft, S::SideRight,
     S::TopSideLeft, S::TopSideRight},
}};
} // namespace

AudioFormat::AudioFormat(std::vector<SpeakerId> speakerIds, double rate)
    : speakers(std::move(speakerIds)), sampleRate(rate)
{}

void AudioFormat::updateSpeakerDescriptions() const
{
    // Entries are replaced, not edited in place, so a copy of the format that shares the old
    // objects keeps them unchanged.
    descriptions.resize(speakers.size());
    for (std::size_t i = 0; i < speakers.size(); ++i)
        descriptions[i] = std::make_shared<SpeakerDescription>(speakers[i]);
}

void AudioFormat::createDefaultChannelMapping(int numChannels)
{
    const auto count = static_cast<std::size_t>(std::max(0, numChannels));
    // Resizing comes first for counts the table lacks: a stereo format asked for 12 channels keeps
    // Left and Right and gains ten undefined entries, while asked for 6 it is overwritten by the
    // table row.
    speakers.resize(count, SpeakerId::Undefined);
    if (count >= 1 && count < defaultLayouts.size())
        speakers = defaultLayouts[count];
    updateSpeakerDescriptions();
}

AudioFormat AudioFormat::withNumOfChannels(int numChannels) const
{
    AudioFormat copy(*this);
    copy.createDefaultChannelMapping(numChannels);
    return copy;
}

void AudioFormat::setSpeakerId(int index, SpeakerId id)
{
    if (index >= 0 && index < getNumOfChannels())
        speakers[static_cast<std::size_t>(index)] = id;
}

bool AudioFormat::operator==(AudioFormat const& other) const noexcept
{
    // The rates are compared exactly, without tolerance.
    return sampleRate == other.sampleRate && speakers == other.speakers;
}

} // namespace morvane::audio
