#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatcher on Linux; declared here because modal loops (and with them
// MessageManager::runDispatchLoopUntil) are off.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers the messages already posted to the message thread (asynchronous clicks, change
    notices), then returns. */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {}
}
