#pragma once

#include "plugin/ProcessorWrapper.h"

#include "QuellumVersion.h"

namespace morvane
{

/** The plug-in's own wrapper: the processor wrapper with the product's registration values
    (see create). */
class QuellumWrapper : public ProcessorWrapper
{
public:
    using ProcessorWrapper::ProcessorWrapper;

    /** One stereo input bus "Input" and one stereo output bus "Output", both enabled. */
    static BusesProperties buses();

    /** A wrapper around processor with the product's names, code, version, channel limit
        and buses. Message thread. */
    static std::unique_ptr<QuellumWrapper> create(std::shared_ptr<audio::BaseAudioProcessor> processor);

    /** The last version whose state put the preset name before the processor state. */
    static constexpr unsigned int lastNameFirstVersion = 0x00020002;

    /** States of version 2.0.2 and older: the preset name (UTF-8), then the processor state,
        whose load is the result; newer ones as the base reads them. A refused processor state
        leaves the name as it was too. */
    bool parseSettings(std::shared_ptr<files::InputStream> stream, unsigned int version) override;
};

/** The display and short name given to the wrapper. */
inline constexpr char const* quellumDisplayName = "Quellum 3";
/** The plug-in code QLM3 as a big-endian number. */
inline constexpr std::uint32_t quellumPluginCode = 0x514C4D33u;
/** Most channels per side of a bus layout. */
inline constexpr int quellumChannelLimit = 14;

} // namespace morvane
