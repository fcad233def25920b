#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** Calls function(ListenerType&) on every listener of list under juce::ListenerList's rule:
    from the last added to the first; a listener removed during the walk (by itself or by
    another) is not called any more, one added during it is not called by it, none twice.
    Message thread. The warning silenced here is a false positive of the compiler about the
    list's own iterator registration, which the iterator undoes when it goes. */
template <typename ListenerType, typename Function>
void callListenerList(juce::ListenerList<ListenerType>& list, Function&& function)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    list.call(std::forward<Function>(function));
#pragma GCC diagnostic pop
}
