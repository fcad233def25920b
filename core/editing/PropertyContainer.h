#pragma once

#include "core/audio/ConcurrentListenerList.h"
#include "core/editing/Variant.h"

#include <cstddef>
#include <map>
#include <stdexcept>
#include <vector>

namespace morvane
{

/** Settings values stored under integer ids, announced to listeners in registration order.
    Used on the message thread only; listeners are called synchronously on the storing thread.
    Stored values are never changed in place, so a Variant obtained from the container stays
    valid and unchanged after the entry is replaced. */
class PropertyContainer
{
public:
    /** Told about stored properties. Not owned by the container. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A property was stored (with notification) or announced again. */
        virtual void propertyChanged(int id, Variant const& value) = 0;
        /** Reserved: the container never removes a property. */
        virtual void propertyRemoved(int) {}
    };

    PropertyContainer() = default;
    PropertyContainer(PropertyContainer const&) = delete;
    PropertyContainer& operator=(PropertyContainer const&) = delete;

    /** Destroys the values; listeners are not told. */
    virtual ~PropertyContainer() = default;

    /** Hook called on every store and announcement, before the listeners. Does nothing here. */
    virtual void onPropertyChanged(int id, Variant const& value);

    /** Stores value under id (the entry shares it), calls onPropertyChanged, then, only when
        notify is set, every listener's propertyChanged in registration order. A value equal
        to the stored one is announced like any other. Allocates: a map node for a new id. */
    void setProperty(int id, Variant const& value, bool notify);

    /** Wraps value in a new Variant and stores it as above. */
    template <typename T>
    void setProperty(int id, T const& value, bool notify)
    {
        setProperty(id, Variant(value), notify);
    }

    /** The value stored under id when it holds a T; defaultValue when the id is absent or
        holds another type. Never throws a type error. */
    template <typename T>
    T getProperty(int id, T const& defaultValue) const
    {
        const auto found = properties.find(id);
        if (found == properties.end())
            return defaultValue;
        try
        {
            return found->second.template get<T>();
        }
        catch (std::runtime_error const&)
        {
            return defaultValue;
        }
    }

    /** The Variant stored under id; an empty Variant when absent. */
    Variant getPropertyValue(int id) const;

    /** True when a value is stored under id. */
    bool hasProperty(int id) const;

    /** Announces the stored value again (hook, then every listener) whatever the notify flag of
        the store was. Does nothing for an id that is not stored. */
    void notifyPropertyChange(int id);

    /** Appends listener to the list (a listener added twice is called twice). A listener may
        add or remove listeners from inside its callback (OrderedListenerList's rule: one
        removed there is not called by the announcement in progress, one added is not
        either). */
    void addListener(Listener* listener);

    /** Removes every entry equal to listener. */
    void removeListener(Listener* listener);

    /** The entries in the listener list. */
    [[nodiscard]] std::size_t getNumListeners() const noexcept { return listeners.size(); }

private:
    void callListeners(int id, Variant const& value);

    audio::OrderedListenerList<Listener> listeners;
    std::map<int, Variant> properties;
};

} // namespace morvane
