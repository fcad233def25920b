/*
 * Stores go into the map first, then reach the virtual hook, then the listeners; repeat
 * announcements take the same path without storing.
 */
#include "core/editing/PropertyContainer.h"

#include <algorithm>

namespace morvane
{

void PropertyContainer::onPropertyChanged(int, Variant const&) {}

void PropertyContainer::setProperty(int id, Variant const& value, bool notify)
{
    properties.insert_or_assign(id, value);
    // The map is already updated here, so a hook that reads id back gets the new value.
    onPropertyChanged(id, value);
    if (notify)
        callListeners(id, value);
}

void PropertyContainer::callListeners(int id, Variant const& value)
{
    listeners.call([&](Listener& listener) { listener.propertyChanged(id, value); });
}

Variant PropertyContainer::getPropertyValue(int id) const
{
    const auto found = properties.find(id);
    return found != properties.end() ? found->second : Variant();
}

bool PropertyContainer::hasProperty(int id) const
{
    // Also true for a stored empty Variant, which getPropertyValue cannot tell from an absent id.
    return properties.find(id) != properties.end();
}

void PropertyContainer::notifyPropertyChange(int id)
{
    const auto found = properties.find(id);
    if (found == properties.end())
        return;
    // The copy keeps this announcement on one value even if the hook or a listener stores id
    // again.
    const Variant value = found->second;
    onPropertyChanged(id, value);
    callListeners(id, value);
}

void PropertyContainer::addListener(Listener* listener)
{
    listeners.add(listener);
}

void PropertyContainer::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

} // namespace morvane
