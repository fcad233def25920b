/*
 * Keeps the values in a map and the listeners in a plain vector of pointers. A store updates the
 * map first, then runs the hook, then the listeners, so a callback that reads the container
 * already sees the new value.
 */
#include "core/editing/PropertyContainer.h"

#include <algorithm>

namespace morvane
{

void PropertyContainer::onPropertyChanged(int, Variant const&) {}

void PropertyContainer::setProperty(int id, Variant const& value, bool notify)
{
    properties.insert_or_assign(id, value);
    onPropertyChanged(id, value);
    if (notify)
        callListeners(id, value);
}

void PropertyContainer::callListeners(int id, Variant const& value)
{
    // Iterates a copy so that a callback may register or unregister listeners; one removed
    // during the announcement is not called any more.
    const auto toCall = listeners;
    // The live list is searched before each call, so a listener removed and destroyed by an
    // earlier callback is never dereferenced. One added meanwhile waits for the next announcement.
    for (auto* listener : toCall)
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->propertyChanged(id, value);
}

Variant PropertyContainer::getPropertyValue(int id) const
{
    const auto found = properties.find(id);
    return found != properties.end() ? found->second : Variant();
}

bool PropertyContainer::hasProperty(int id) const
{
    return properties.find(id) != properties.end();
}

void PropertyContainer::notifyPropertyChange(int id)
{
    const auto found = properties.find(id);
    if (found == properties.end())
        return;
    // Holding a copy keeps the announced value alive and the same for every listener, even if a
    // callback stores another under this id.
    const Variant value = found->second;
    onPropertyChanged(id, value);
    callListeners(id, value);
}

void PropertyContainer::addListener(Listener* listener)
{
    listeners.push_back(listener);
}

void PropertyContainer::removeListener(Listener* listener)
{
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

} // namespace morvane
