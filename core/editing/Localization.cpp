/*
 * Guards the installed function with a mutex held just long enough to copy or swap a shared
 * pointer.
 */
#include "core/editing/Localization.h"

namespace morvane::localization
{

// Constant-initialised, so static initialisers elsewhere can already use it.
constinit Translator g_translator;

std::shared_ptr<Translator::Function const> Translator::current() const
{
    std::lock_guard lock(mutex);
    return function;
}

std::string Translator::operator()(std::string const& text) const
{
    // This copy keeps the function alive if set replaces it during the call.
    const auto installed = current();
    if (installed == nullptr || !*installed)
        return text;
    return (*installed)(text);
}

void Translator::set(Function newFunction)
{
    std::shared_ptr<Function const> replacement;
    // An empty function leaves replacement null, which is what operator bool tests.
    if (newFunction)
        replacement = std::make_shared<Function const>(std::move(newFunction));
    std::lock_guard lock(mutex);
    function.swap(replacement);
    // The old function is released after the lock, outside any caller's view.
}

void Translator::clear()
{
    set({});
}

Translator::operator bool() const
{
    return current() != nullptr;
}

} // namespace morvane::localization
