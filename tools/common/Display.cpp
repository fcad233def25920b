/*
 * Keeps one X connection open for the life of the process and does its screen grabs and pointer
 * input over it. prepare has to succeed first: until it has set the connection, the grabs return
 * invalid images and dragPointer returns false. X errors do not end the process but go to a
 * handler that keeps their number and the last text. A grabbed image can be passed on to
 * writeAndReadBack, which saves it, decodes the file again and judges the result by size and
 * colours.
 */
#include "tools/common/Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace quellum::tools::display
{
namespace
{

std::atomic<int> errors{0};
std::mutex errorTextLock;
juce::String errorText;
::Display* keeper = nullptr;

// Xlib has one error handler for the whole process, so this also sees errors from the framework's
// connections, on whichever thread meets them. Hence the lock and the atomic counter. The text is
// stored before the count rises, so whoever sees a new count finds a text at least as recent.
int countError(::Display* connection, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText(connection, event->error_code, text, sizeof(text));
    {
        std::lock_guard<std::mutex> const lock(errorTextLock);
        errorText = juce::String(text) + " (request " + juce::String(event->request_code) + ", resource 0x" +
                    juce::String::toHexString(static_cast<juce::int64>(event->resourceid)) + ")";
    }
    errors.fetch_add(1);
    return 0;
}

// What the framework reads with "only if exists" and then uses unchecked: the protocols
// property and its members, and the state properties of the window manager protocol.
constexpr char const* windowManagerAtoms[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS",
                                              "_NET_WM_PING", "WM_STATE",         "WM_CHANGE_STATE"};

} // namespace

bool prepare()
{
    // The static makes this run once, even with several threads calling. Later calls get the first
    // answer, a failure included, so DISPLAY has to be set before the first call.
    static bool const ready = [] {
        char const* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == 0)
            return false;
        // Has to come before every other Xlib call in the process; the locking of displays used
        // below depends on it.
        XInitThreads();
        XSetErrorHandler(countError);
        keeper = XOpenDisplay(nullptr);
        if (keeper == nullptr)
            return false;
        // False here means "not only if it exists", so a missing atom is created.
        for (auto const* atom : windowManagerAtoms)
            XInternAtom(keeper, atom, False);
        XSync(keeper, False);
        return true;
    }();
    return ready;
}

bool available()
{
    // The order matters: the framework's desktop is not touched unless prepare has succeeded.
    return prepare() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

int errorCount()
{
    return errors.load();
}

juce::String lastErrorText()
{
    std::lock_guard<std::mutex> const lock(errorTextLock);
    return errorText;
}

namespace
{

/** The pixels of a rectangle of a window, as the X server has them. */
juce::Image grabArea(::Window window, juce::Rectangle<int> area)
{
    if (keeper == nullptr || area.isEmpty())
        return {};
    XLockDisplay(keeper);
    XSync(keeper, False);
    // A rectangle that reaches outside the window or the screen is refused by the server. The
    // error is then counted and the null result becomes an invalid image.
    XImage* pixels = XGetImage(keeper, window, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                               static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    XUnlockDisplay(keeper);
    if (pixels == nullptr)
        return {};

    // Scales a colour field of any width to 0 to 255. With mask 0xF800 the shift is 11 and the
    // largest field value 31, so a field of 16 gives 16 * 255 / 31 = 131. An empty mask is handled
    // first, as it has no lowest bit and would lead to a division by zero.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return juce::uint8{0};
        auto const shift = __builtin_ctzl(mask);
        return static_cast<juce::uint8>(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    juce::Image image(juce::Image::RGB, pixels->width, pixels->height, false);
    {
        juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < pixels->height; ++row)
            for (int column = 0; column < pixels->width; ++column)
            {
                auto const p = XGetPixel(pixels, column, row);
                out.setPixelColour(column, row,
                                   juce::Colour(channel(p, pixels->red_mask), channel(p, pixels->green_mask),
                                                channel(p, pixels->blue_mask)));
            }
    }
    XDestroyImage(pixels);
    return image;
}

} // namespace

juce::Image grab(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || !component.isShowing())
        return {};
    auto const window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
    auto const scale = peer->getPlatformScaleFactor();
    // Goes from the component's coordinates to the window's and then to physical pixels, rounding
    // outwards. At scale 1.5, x from 5 to 16 becomes 7.5 to 24 and is grabbed as 7 to 24.
    auto const area = peer->getComponent().getLocalArea(&component, component.getLocalBounds()).toDouble() * scale;
    return grabArea(window, area.getSmallestIntegerContainer());
}

juce::Image grabScreen(juce::Rectangle<int> area)
{
    if (keeper == nullptr)
        return {};
    return grabArea(DefaultRootWindow(keeper), area.getIntersection({0, 0, DisplayWidth(keeper, DefaultScreen(keeper)),
                                                                     DisplayHeight(keeper, DefaultScreen(keeper))}));
}

bool dragPointer(juce::Point<int> from, juce::Point<int> to, std::function<void()> const& pump)
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (keeper == nullptr || !XTestQueryExtension(keeper, &event, &error, &major, &minor))
        return false;
    // Each event is sent and synchronised under the lock, but pump runs after the unlock, so that
    // handlers on other threads can use the connection.
    auto step = [&](auto&& send) {
        XLockDisplay(keeper);
        send();
        XSync(keeper, False);
        XUnlockDisplay(keeper);
        pump();
    };
    step([&] { XTestFakeMotionEvent(keeper, -1, from.x, from.y, CurrentTime); });
    step([&] { XTestFakeButtonEvent(keeper, 1, True, CurrentTime); });
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing makes the last step land exactly on the target, whatever the
        // rounding of the steps before it.
        auto const at = from + (to - from) * i / steps;
        step([&] { XTestFakeMotionEvent(keeper, -1, at.x, at.y, CurrentTime); });
    }
    step([&] { XTestFakeButtonEvent(keeper, 1, False, CurrentTime); });
    return true;
}

bool writePng(juce::Image const& image, juce::File const& file)
{
    if (!image.isValid())
        return false;
    // The stream would otherwise continue at the end of an existing file and leave the old picture
    // in front.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}

int distinctColours(juce::Image const& image, int enough)
{
    std::unordered_set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            colours.insert(image.getPixelAt(x, y).getARGB());
            if (static_cast<int>(colours.size()) >= enough)
                return enough;
        }
    return static_cast<int>(colours.size());
}

juce::String writeAndReadBack(juce::Image const& image, juce::File const& file, int minimumColours)
{
    if (!writePng(image, file))
        return "not written";
    auto const back = juce::ImageFileFormat::loadFrom(file);
    if (!back.isValid())
        return "does not decode";
    if (back.getBounds() != image.getBounds())
        return "decodes at another size";
    // The minimum is also the counting limit, so the scan stops as soon as enough colours are
    // found.
    if (distinctColours(back, minimumColours) < minimumColours)
        return "blank";
    return {};
}

} // namespace quellum::tools::display
