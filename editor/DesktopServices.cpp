/*
 * Sends clock, clipboard and browser calls straight to JUCE, unless set() has installed a
 * replacement that get() then returns; the caller keeps ownership and must keep it alive while
 * installed.
 */
#include "editor/DesktopServices.h"

namespace morvane
{
namespace
{
// A function-local static is initialised on first use, so set() works even during static
// initialisation.
DesktopServices*& installed()
{
    static DesktopServices* services = nullptr;
    return services;
}
} // namespace

double DesktopServices::nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String DesktopServices::getClipboardText()
{
    return juce::SystemClipboard::getTextFromClipboard();
}

void DesktopServices::setClipboardText(juce::String const& text)
{
    juce::SystemClipboard::copyTextToClipboard(text);
}

bool DesktopServices::openUrl(juce::URL const& url)
{
    return url.launchInDefaultBrowser();
}

DesktopServices& DesktopServices::get()
{
    static DesktopServices desktop;
    auto* const services = installed();
    return services != nullptr ? *services : desktop;
}

void DesktopServices::set(DesktopServices* services) noexcept
{
    installed() = services;
}

} // namespace morvane
