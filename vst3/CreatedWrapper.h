#pragma once

namespace morvane
{
class ProcessorWrapper;

namespace vst3
{

/** The wrapper that createPluginFilter made last on this thread: the module's factory sets
    it to null, has the framework create a component (which calls createPluginFilter) and
    takes the component's wrapper from here. Not owned. */
extern thread_local ProcessorWrapper* createdWrapper;

} // namespace vst3
} // namespace morvane
