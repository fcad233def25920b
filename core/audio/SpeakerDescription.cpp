/*
 * Fills a speaker's coordinates, band limit and texts from a constant table indexed by the numeric
 * value of its id. Ids outside the defined range share row 0, so construction yields a complete
 * description for any value.
 */
#include "core/audio/SpeakerDescription.h"

#include "core/editing/Localization.h"

#include <array>

namespace morvane::audio
{
namespace
{
struct SpeakerEntry
{
    const char* label;
    const char* name;
    float x, y, z, bandLimit;
};

// The row order must follow the SpeakerId values, since nothing else links the two: Left is 2 and
// reads the third row. A new id needs its row at the matching position.
constexpr std::array<SpeakerEntry, 22> speakerTable{{
    {"N/A", "Undefined", 0, 0, 0, -1},
    {"M", "Mono", 0, 1, 0, -1},
    {"L", "Left", -1, 1, 0, -1},
    {"R", "Right", 1, 1, 0, -1},
    {"C", "Center", 0, 1, 0, -1},
    {"LFE", "Low frequency effects", 0, -1, 0, 120},
    {"LS", "Left surround", -1, -1, 0, -1},
    {"RS", "Right surround", 1, -1, 0, -1},
    {"LC", "Left of center", -0.5f, 1, 0, -1},
    {"RC", "Right of center", 0.5f, 1, 0, -1},
    {"S", "Surround", 0, -1, 0, -1},
    {"SL", "Side left", -1, 0, 0, -1},
    {"SR", "Side right", 1, 0, 0, -1},
    {"TM", "Top middle", 0, 0, 1, -1},
    {"TFL", "Top front left", -1, 1, 1, -1},
    {"TFC", "Top front center", 0, 1, 1, -1},
    {"TFR", "Top front right", 1, 1, 1, -1},
    {"TRL", "Top rear left", -1, -1, 1, -1},
    {"TRC", "Top rear center", 0, -1, 1, -1},
    {"TRR", "Top rear right", 1, -1, 1, -1},
    {"TSL", "Top side left", -1, 0, 1, -1},
    {"TSR", "Top side right", 1, 0, 1, -1},
}};
} // namespace

SpeakerDescription::SpeakerDescription(SpeakerId speakerId) : id(speakerId)
{
    const auto index = static_cast<std::int32_t>(speakerId);
    // Row 0 counts as undefined and the upper limit follows the table size, so 21 is the last
    // defined index; -1 and 22 both fall back to row 0.
    const bool defined = index >= 1 && index < static_cast<std::int32_t>(speakerTable.size());
    auto const& entry = speakerTable[defined ? static_cast<std::size_t>(index) : 0];
    x = entry.x;
    y = entry.y;
    z = entry.z;
    bandLimit = entry.bandLimit;
    label = entry.label;
    // The fallback name bypasses the translator and stays as written in the table.
    name = defined ? localization::g_translator(entry.name) : std::string(entry.name);
}

} // namespace morvane::audio
