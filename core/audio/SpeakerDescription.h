#pragma once

#include "core/audio/SpeakerId.h"

#include <string>

namespace morvane::audio
{

/** Where a speaker sits, its band limit and its names; the channel format conversion derives
    its mixing weights from the coordinates. Immutable once built; shared by AudioFormat copies. */
class SpeakerDescription
{
public:
    /** The description of id from the speaker table; an undefined id gets "N/A", "Undefined",
        the origin and full range. The long name passes through the translator now.
        Message thread (it translates); allocates the texts. */
    explicit SpeakerDescription(SpeakerId speakerId);

    SpeakerId id = SpeakerId::Undefined;
    /** -1 left .. 1 right. */
    float x = 0.0f;
    /** 1 front, 0 side, -1 rear. */
    float y = 0.0f;
    /** 1 top layer, 0 ear level. */
    float z = 0.0f;
    /** Hz; -1 for full range. */
    float bandLimit = -1.0f;
    /** Short label ("L"). */
    std::string label;
    /** Long, translated name ("Left"). */
    std::string name;
};

} // namespace morvane::audio
