#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own step of the Linux message loop. JUCE 7 offers no public loop step
// without modal loops (which are off), and a program that is no JUCEApplication (a tool, a
// test, a host that loads the plug-in) needs one to receive what was posted to it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

/** Running the message thread's queue by hand, for tools and tests. Message thread only. */
namespace quellum::tools
{

/** Delivers the messages already posted (asynchronous clicks, change notices, at most 10000),
    then returns. */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {}
}

/** Delivers messages until `done` holds or `timeoutMs` passed, sleeping 1 ms whenever the
    queue is empty; returns `done()`. */
inline bool pumpMessagesUntil(std::function<bool()> const& done, int timeoutMs)
{
    auto const end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return done();
}

/** Delivers messages for `milliseconds` (what a plug-in posts, such as its latency). */
inline void pumpMessagesFor(int milliseconds)
{
    pumpMessagesUntil([] { return false; }, milliseconds);
}

} // namespace quellum::tools
