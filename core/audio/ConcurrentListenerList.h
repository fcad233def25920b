#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace morvane::audio
{

/** A list of non-owned listener pointers that one thread may announce to while another
    registers and unregisters them.

    Announcements never lock or allocate: they walk an immutable snapshot of the list. Every
    change publishes a new snapshot and then waits until every announcement that could still
    see the old one has finished (a two-phase grace period), only then frees it. So when
    remove() returns, no announcement on another thread will call the removed listener any
    more, and its owner may destroy it. An announcement skips a listener that was removed
    after it started, so unregistering (and destroying) a listener from inside a callback is
    safe as well.

    Changes are serialised by a mutex and may block briefly (message thread). A listener
    called on the audio thread must not register or unregister listeners: two threads doing
    so from inside concurrent callbacks would wait for each other. */
class ConcurrentListenerList
{
public:
    ConcurrentListenerList();
    ~ConcurrentListenerList();
    ConcurrentListenerList(ConcurrentListenerList const&) = delete;
    ConcurrentListenerList& operator=(ConcurrentListenerList const&) = delete;

    /** Appends listener (added twice, it is called twice). Message thread; allocates the
        new snapshot; may wait for announcements in progress on other threads. */
    void add(void* listener);

    /** Removes every entry equal to listener; nothing when absent. Message thread; may
        allocate and wait as add does. */
    void remove(void* listener);

    /** True when listener is registered. Any thread; allocates nothing. */
    bool contains(void* listener) const;

    /** The number of entries. Any thread; allocates nothing. */
    int size() const;

    /** Calls function(listener) for each entry in registration order, skipping entries
        removed since the walk began. Any thread; allocates nothing; takes no lock. */
    template <typename Function>
    void forEach(Function&& function) const
    {
        const ReadScope scope(*this);
        Snapshot const* const snapshot = current.load();
        for (void* listener : snapshot->entries)
            if (isStillRegistered(snapshot, listener))
                function(listener);
    }

private:
    struct Snapshot
    {
        std::vector<void*> entries;
    };

    class ReadScope
    {
    public:
        explicit ReadScope(ConcurrentListenerList const& owner);
        ~ReadScope();
        ReadScope(ReadScope const&) = delete;
        ReadScope& operator=(ReadScope const&) = delete;

    private:
        ConcurrentListenerList const& list;
        int slot;
        bool recorded;
    };

    bool isStillRegistered(Snapshot const* snapshot, void* listener) const noexcept;
    void publish(Snapshot const* next);
    void waitForReaders(int slot) const;

    std::atomic<Snapshot const*> current;
    mutable std::atomic<int> readers[2] = {0, 0};
    std::atomic<int> epoch{0};
    std::mutex writeMutex;
    /** Replaced snapshots that an announcement on the changing thread may still walk. */
    std::vector<Snapshot const*> retired;
};

/** The list to use wherever listeners are called in registration order: a typed front of
    ConcurrentListenerList with its one rule for changes made during a walk. A walk calls the
    listeners registered when it began, in registration order, skipping every one removed
    since (by itself or by an earlier listener, so that one may also be destroyed); a
    listener added during a walk is first called by the next walk. A listener added twice is
    called twice; null is ignored. Lists whose order does not matter use juce::ListenerList
    (each listener once, the last registered first, the same rule for changes). */
template <typename ListenerType>
class OrderedListenerList
{
public:
    /** Appends listener; nothing for null. Message thread; allocates. */
    void add(ListenerType* listener)
    {
        if (listener != nullptr)
            entries.add(listener);
    }

    /** Removes every entry equal to listener; nothing when absent. Allowed during a walk. */
    void remove(ListenerType* listener) { entries.remove(listener); }

    /** True when listener is registered. Allocates nothing. */
    [[nodiscard]] bool contains(ListenerType* listener) const { return entries.contains(listener); }

    /** The number of entries. Allocates nothing. */
    [[nodiscard]] int size() const { return entries.size(); }

    /** Calls function(ListenerType&) under the rule above. Allocates nothing. */
    template <typename Function>
    void call(Function&& function) const
    {
        entries.forEach([&function](void* entry) { function(*static_cast<ListenerType*>(entry)); });
    }

private:
    ConcurrentListenerList entries;
};

} // namespace morvane::audio
