#include "ui/SharedTheme.h"

#include <memory>

namespace morvane::theme
{
namespace
{

// Deleted at module unload if a share is still held then.
std::unique_ptr<DarkTheme> themePtr;
int themeRefCount = 0;

void detachFrom(juce::Component& component, juce::LookAndFeel const& laf)
{
    // Parents first: a child that only inherited the theme then no longer sees it.
    if (&component.getLookAndFeel() == &laf)
        component.setLookAndFeel(nullptr);
    for (auto* child : component.getChildren())
        detachFrom(*child, laf);
}

} // namespace

DarkTheme& acquireSharedTheme()
{
    if (themePtr == nullptr)
        themePtr = std::make_unique<DarkTheme>();
    ++themeRefCount;
    return *themePtr;
}

void releaseSharedTheme()
{
    if (themeRefCount <= 0)
        return;
    if (--themeRefCount > 0)
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr)
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == themePtr.get())
            setDefaultLookAndFeel(nullptr);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent(i))
                detachFrom(*c, *themePtr);
    }
    themePtr.reset();
}

DarkTheme* sharedTheme() noexcept
{
    return themePtr.get();
}

int sharedThemeShares() noexcept
{
    return themeRefCount;
}

void setDefaultLookAndFeel(juce::LookAndFeel* laf)
{
    juce::LookAndFeel::setDefaultLookAndFeel(laf);
    // The framework caches the typeface chosen for each font name and style.
    juce::Typeface::clearTypefaceCache();
}

} // namespace morvane::theme
