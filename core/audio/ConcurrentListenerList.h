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

} // namespace morvane::audio
