#include "core/audio/ConcurrentListenerList.h"

#include <algorithm>
#include <thread>

namespace morvane::audio
{
namespace
{
// The announcements in progress on this thread, so that a change made from inside a
// callback does not wait for the announcement that called it.
struct ActiveRead
{
    ConcurrentListenerList const* list;
    int slot;
};

constexpr int maxNestedReads = 64;
thread_local ActiveRead activeReads[maxNestedReads];
thread_local int activeReadDepth = 0;

int readsOnThisThread(ConcurrentListenerList const* list, int slot) noexcept
{
    int count = 0;
    for (int i = 0; i < activeReadDepth; ++i)
        if (activeReads[i].list == list && (slot < 0 || activeReads[i].slot == slot))
            ++count;
    return count;
}
} // namespace

ConcurrentListenerList::ConcurrentListenerList() : current(new Snapshot()) {}

ConcurrentListenerList::~ConcurrentListenerList()
{
    for (auto const* snapshot : retired)
        delete snapshot;
    delete current.load();
}

ConcurrentListenerList::ReadScope::ReadScope(ConcurrentListenerList const& owner)
    : list(owner), slot(owner.epoch.load()), recorded(activeReadDepth < maxNestedReads)
{
    list.readers[slot].fetch_add(1);
    if (recorded)
        activeReads[activeReadDepth++] = {&list, slot};
}

ConcurrentListenerList::ReadScope::~ReadScope()
{
    if (recorded)
        --activeReadDepth;
    list.readers[slot].fetch_sub(1);
}

bool ConcurrentListenerList::isStillRegistered(Snapshot const* snapshot, void* listener) const noexcept
{
    // Safe to read: this announcement is counted, so no snapshot it can load is freed yet.
    Snapshot const* const now = current.load();
    if (now == snapshot)
        return true;
    return std::find(now->entries.begin(), now->entries.end(), listener) != now->entries.end();
}

void ConcurrentListenerList::waitForReaders(int slot) const
{
    const int own = readsOnThisThread(this, slot);
    while (readers[slot].load() > own)
        std::this_thread::yield();
}

void ConcurrentListenerList::publish(Snapshot const* next)
{
    Snapshot const* const old = current.exchange(next);
    // Two flips: a reader counted in either slot may have loaded the old snapshot, and after
    // each flip only a bounded number of stragglers can still join the slot being drained.
    const int first = epoch.load();
    epoch.store(1 - first);
    waitForReaders(first);
    epoch.store(first);
    waitForReaders(1 - first);

    // Announcements on this thread may still walk the old snapshot (a change made from inside
    // a callback): keep it until a change made outside any of them. Snapshots retired earlier
    // were replaced before this change began, so the wait above covered their readers.
    if (readsOnThisThread(this, -1) > 0)
    {
        retired.push_back(old);
        return;
    }
    for (auto const* snapshot : retired)
        delete snapshot;
    retired.clear();
    delete old;
}

void ConcurrentListenerList::add(void* listener)
{
    const std::lock_guard lock(writeMutex);
    auto* next = new Snapshot(*current.load());
    next->entries.push_back(listener);
    publish(next);
}

void ConcurrentListenerList::remove(void* listener)
{
    const std::lock_guard lock(writeMutex);
    Snapshot const* const now = current.load();
    if (std::find(now->entries.begin(), now->entries.end(), listener) == now->entries.end())
        return;
    auto* next = new Snapshot(*now);
    next->entries.erase(std::remove(next->entries.begin(), next->entries.end(), listener), next->entries.end());
    publish(next);
}

bool ConcurrentListenerList::contains(void* listener) const
{
    const ReadScope scope(*this);
    Snapshot const* const now = current.load();
    return std::find(now->entries.begin(), now->entries.end(), listener) != now->entries.end();
}

int ConcurrentListenerList::size() const
{
    const ReadScope scope(*this);
    return static_cast<int>(current.load()->entries.size());
}

} // namespace morvane::audio
