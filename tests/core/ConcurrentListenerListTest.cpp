/*
 * Checks a list of untyped listener pointers that can change while it is being announced. The
 * first two tests run on one thread and cover order, duplicates and changes made from inside a
 * callback. The last one lets two threads announce without pause while the main thread adds and
 * removes listeners, and counts calls that arrive after a removal has returned.
 */
#include "core/audio/ConcurrentListenerList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using morvane::audio::ConcurrentListenerList;

namespace
{
struct Probe
{
    std::atomic<int> calls{0};
    std::atomic<bool> alive{true};
};
} // namespace

TEST(ConcurrentListenerList, KeepsRegistrationOrderAndRemovesEveryCopy)
{
    ConcurrentListenerList list;
    int a = 0, b = 0, c = 0;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    list.add(&b);
    std::vector<void*> seen;
    list.forEach([&](void* entry) { seen.push_back(entry); });
    EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c, &b}));
    list.remove(&b);
    // By now both copies are gone, so this second removal must do nothing: four entries less two
    // leave two.
    list.remove(&b);
    EXPECT_EQ(list.size(), 2);
    EXPECT_FALSE(list.contains(&b));
    EXPECT_TRUE(list.contains(&c));
}

TEST(ConcurrentListenerList, ChangesInsideACallbackTakeEffectAtOnce)
{
    ConcurrentListenerList list;
    int a = 0, b = 0, c = 0;
    list.add(&a);
    list.add(&b);
    std::vector<void*> seen;
    list.forEach([&](void* entry) {
        seen.push_back(entry);
        if (entry == &a)
        {
            list.remove(&b);
            list.add(&c);
            // Nested announcements on the same thread do not wait for themselves.
            list.forEach([](void*) {});
        }
    });
    // The removed b is skipped although its turn was still to come, and the added c waits for the
    // next announcement.
    EXPECT_EQ(seen, (std::vector<void*>{&a}));
    EXPECT_TRUE(list.contains(&c));
}

TEST(ConcurrentListenerList, RemovedListenerIsNeverCalledAfterRemoveReturns)
{
    ConcurrentListenerList list;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::vector<std::thread> announcers;
    for (int t = 0; t < 2; ++t)
        announcers.emplace_back([&] {
            while (!stop.load())
                list.forEach([&](void* entry) {
                    auto* probe = static_cast<Probe*>(entry);
                    if (!probe->alive.load())
                        ++lateCalls;
                    ++probe->calls;
                });
        });

    std::mt19937 random(7);
    std::vector<std::unique_ptr<Probe>> live;
    for (int i = 0; i < 10000; ++i)
    {
        // Keeps between zero and eight probes: an empty set forces an add, a full one a removal.
        if (live.size() < 8 && (live.empty() || random() % 2 == 0))
        {
            live.push_back(std::make_unique<Probe>());
            list.add(live.back().get());
        }
        else
        {
            const auto which = random() % live.size();
            list.remove(live[which].get());
            // The flag may drop only once remove has returned, since a call still running before
            // that is allowed. The erase then frees the probe, so a later call would even touch
            // freed memory.
            live[which]->alive = false;
            live.erase(live.begin() + static_cast<long>(which));
        }
    }
    stop = true;
    for (auto& thread : announcers)
        thread.join();
    EXPECT_EQ(lateCalls.load(), 0);
}
