/*
 * Checks a store of values keyed by integer id that reports changes in two ways. Each
 * setProperty() call runs the virtual hook, whereas listeners hear of it, in the order they were
 * added, only if the last argument is true or notifyPropertyChange() follows. The recorders append
 * to one common log, so the order across listeners can be compared too.
 */
#include "core/editing/PropertyContainer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using morvane::PropertyContainer;

namespace
{
struct RecordingContainer : PropertyContainer
{
    void onPropertyChanged(int id, Variant const&) override { hooks.push_back(id); }
    std::vector<int> hooks;
};

// The log is held by reference and must outlive the recorder. onCall runs after the entry is made,
// so a listener that unregisters itself there has already been logged.
struct Recorder : PropertyContainer::Listener
{
    Recorder(std::string listenerName, std::vector<std::string>& sharedLog)
        : name(std::move(listenerName)), log(sharedLog)
    {}
    void propertyChanged(int id, Variant const& value) override
    {
        log.push_back(name + ":" + std::to_string(id) + "=" + value.toString());
        if (onCall)
            onCall();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onCall;
};
} // namespace

TEST(PropertyContainer, StoreCallsHookAlwaysAndListenersOnlyWhenNotified)
{
    RecordingContainer container;
    std::vector<std::string> log;
    Recorder first("a", log), second("b", log);
    container.addListener(&first);
    container.addListener(&second);

    container.setProperty(3, 7, false);
    EXPECT_EQ(container.hooks, std::vector<int>({3}));
    EXPECT_TRUE(log.empty());

    // The value is the same 7 as before and is still announced: storing does not compare old with
    // new.
    container.setProperty(3, 7, true);
    container.setProperty(5, std::string("x"), true);
    EXPECT_EQ(container.hooks, std::vector<int>({3, 3, 5}));
    EXPECT_THAT(log, testing::ElementsAre("a:3=7", "b:3=7", "a:5=x", "b:5=x"));

    log.clear();
    container.setProperty(9, true, false);
    container.notifyPropertyChange(9);
    EXPECT_THAT(log, testing::ElementsAre("a:9=1", "b:9=1"));
    EXPECT_EQ(container.hooks.back(), 9);

    log.clear();
    // An id that was never stored has no value to announce, so nobody is called.
    container.notifyPropertyChange(42);
    EXPECT_TRUE(log.empty());
}

TEST(PropertyContainer, GetPropertyFallsBackToTheDefaultForAbsentOrOtherType)
{
    PropertyContainer container;
    container.setProperty(1, true, true);
    container.setProperty(2, 11, true);
    // The type has to match exactly: id 1 holds a bool, and asking for an int gives the default
    // -1, not 1.
    EXPECT_EQ(container.getProperty<int>(1, -1), -1);
    EXPECT_EQ(container.getProperty<int>(2, -1), 11);
    EXPECT_EQ(container.getProperty<int>(3, -1), -1);
    EXPECT_TRUE(container.getProperty<bool>(1, false));
    EXPECT_FALSE(container.hasProperty(3));
    EXPECT_TRUE(container.getPropertyValue(3).isEmpty());
}

TEST(PropertyContainer, StoredValuesAreSharedAndSurviveReplacement)
{
    PropertyContainer container;
    Variant value(std::string("first"));
    container.setProperty(1, value, true);
    EXPECT_TRUE(container.getPropertyValue(1).sharesValueWith(value));

    // Replacing an entry must not write into the value it shares with others, so held still reads
    // "first".
    const Variant held = container.getPropertyValue(1);
    container.setProperty(1, std::string("second"), true);
    EXPECT_EQ(held.get<std::string>(), "first");
    EXPECT_EQ(container.getProperty<std::string>(1, ""), "second");
}

TEST(PropertyContainer, ListenersMayUnregisterDuringAnAnnouncement)
{
    PropertyContainer container;
    std::vector<std::string> log;
    Recorder first("a", log), second("b", log), third("c", log);
    container.addListener(&first);
    container.addListener(&second);
    container.addListener(&third);
    // Added a second time on purpose: one removal must still silence it entirely.
    container.addListener(&second);
    // Removes a listener whose turn has not come yet; it must be left out of the round already
    // running.
    first.onCall = [&] { container.removeListener(&second); };

    container.setProperty(1, 1, true);
    EXPECT_THAT(log, testing::ElementsAre("a:1=1", "c:1=1"));

    log.clear();
    // Removing itself must not make the round skip the next listener, so c still receives 2, and
    // from the next change on it is alone.
    first.onCall = [&] { container.removeListener(&first); };
    container.setProperty(1, 2, true);
    container.setProperty(1, 3, true);
    EXPECT_THAT(log, testing::ElementsAre("a:1=2", "c:1=2", "c:1=3"));
}
