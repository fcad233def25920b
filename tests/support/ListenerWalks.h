#pragma once

// The one rule every listener list keeps for changes made during a walk, checked on any list
// through a small adapter: a listener that removes itself is called once, one removed by an
// earlier listener is not called, one added is first called by the next walk, none twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace listener_walks
{

/** The calls of one walk by probe number; runs change once, at the first call. */
struct WalkLog
{
    std::vector<int> calls;
    std::function<void(int)> change;

    void hit(int probe)
    {
        calls.push_back(probe);
        if (change)
            std::exchange(change, nullptr)(probe);
    }
};

/** A list under test with probes 0 to 3 of its listener type that report to log. */
struct WalkSubject
{
    virtual ~WalkSubject() = default;
    virtual void add(int probe) = 0;
    virtual void remove(int probe) = 0;
    /** One walk over the list, through the class's own announcement. */
    virtual void announce() = 0;
    WalkLog log;
};

/** Checks self-removal, removal of the listener still to come and addition inside the first
    callback, each on a fresh subject with probes 0, 1, 2 registered; registrationOrder says
    whether the list calls them in that order or the reverse. */
inline void expectWalkRule(std::function<std::unique_ptr<WalkSubject>()> const& make, bool registrationOrder)
{
    auto const order = [registrationOrder](std::vector<int> probes) {
        if (!registrationOrder)
            std::reverse(probes.begin(), probes.end());
        return probes;
    };
    int const first = registrationOrder ? 0 : 2;
    int const last = registrationOrder ? 2 : 0;
    auto const without = [](std::vector<int> probes, int probe) {
        probes.erase(std::remove(probes.begin(), probes.end(), probe), probes.end());
        return probes;
    };

    struct Case
    {
        char const* change;
        std::function<void(WalkSubject&, int)> apply;
        std::vector<int> walk, nextWalk;
    };
    Case const cases[] = {
        {"the first listener removes itself", [](WalkSubject& s, int self) { s.remove(self); }, order({0, 1, 2}),
         order(without({0, 1, 2}, first))},
        {"the first listener removes the last", [last](WalkSubject& s, int) { s.remove(last); },
         without(order({0, 1, 2}), last), order(without({0, 1, 2}, last))},
        {"the first listener adds another", [](WalkSubject& s, int) { s.add(3); }, order({0, 1, 2}),
         order({0, 1, 2, 3})},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.change);
        auto const subject = make();
        for (int probe : {0, 1, 2})
            subject->add(probe);
        subject->log.change = [&](int self) { c.apply(*subject, self); };
        subject->announce();
        EXPECT_EQ(subject->log.calls, c.walk);
        subject->log.calls.clear();
        subject->announce();
        EXPECT_EQ(subject->log.calls, c.nextWalk);
    }
}

/** A subject whose probes are Probe objects (constructed from the log and their number)
    registered with a Target through the given calls. */
template <typename Probe, typename Target>
struct ProbeSubject : WalkSubject
{
    std::unique_ptr<Target> target;
    std::vector<std::unique_ptr<Probe>> probes;
    std::function<void(Target&, Probe*)> addTo, removeFrom;
    std::function<void(Target&)> walk;

    ProbeSubject(std::unique_ptr<Target> t, std::function<void(Target&, Probe*)> a,
                 std::function<void(Target&, Probe*)> r, std::function<void(Target&)> w)
        : target(std::move(t)), addTo(std::move(a)), removeFrom(std::move(r)), walk(std::move(w))
    {
        for (int i = 0; i < 4; ++i)
            probes.push_back(std::make_unique<Probe>(log, i));
    }
    void add(int probe) override { addTo(*target, probes[static_cast<size_t>(probe)].get()); }
    void remove(int probe) override { removeFrom(*target, probes[static_cast<size_t>(probe)].get()); }
    void announce() override { walk(*target); }
};

} // namespace listener_walks
