// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-window-image.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace platform
{
namespace
{
// Xlib's default error handler ends the process. Returning from this one lets a request that
// fails, say on a window that has just gone, end as a null image or a lost reply instead.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

// The position of a mask's lowest bit and its width, to spread a channel to 8 bits.
struct Channel
{
    int shift = 0, bits = 0;
    // Finds the lowest set bit, then counts the run of ones above it: a mask of 0xf800 gives shift
    // 11 and bits 5.
    explicit Channel (unsigned long mask)
    {
        // With no bit set the first loop below would never end. Bits stays 0, and eight() then
        // gives 0.
        if (mask == 0)
            return;
        while (((mask >> shift) & 1u) == 0)
            ++shift;
        while (((mask >> (shift + bits)) & 1u) != 0)
            ++bits;
    }
    uint32_t eight (unsigned long pixel) const
    {
        if (bits == 0)
            return 0;
        const auto value = (uint32_t)((pixel >> shift) & ((1ul << bits) - 1));
        // Wide channels drop their low bits (10 bits: 1023 >> 2 is 255). Narrow ones are scaled so
        // that full stays full (5 bits: 31 gives 255, 16 gives 131).
        return bits >= 8 ? value >> (bits - 8) : (value * 255u) / ((1u << bits) - 1);
    }
};

// The one clipboard owner of the process: a thread with its own connection and window.
class ClipboardOwner
{
public:
    // Both ends are non-blocking, so stop() can read until the pipe is empty without hanging. If
    // there is no pipe both stay -1, which poll skips, and the worker notices the stop by its
    // timeout.
    ClipboardOwner()
    {
        if (::pipe2 (wakeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            wakeEnds[0] = wakeEnds[1] = -1;
    }

    ~ClipboardOwner()
    {
        // The worker must be joined before the pipe closes, as it polls the read end, and before
        // the thread member is destroyed while joinable.
        stop();
        for (int fd : wakeEnds)
            if (fd >= 0)
                ::close (fd);
    }

    // Replaces the earlier offer and waits until the new worker knows whether it owns the
    // clipboard. A true result leaves that worker running to answer requests.
    bool offer (std::vector<unsigned char> png)
    {
        const std::lock_guard<std::mutex> guard (lock);
        stop();
        // Cleared after the join: any sooner, and the old worker could miss its stop and keep the
        // join waiting.
        stopping = false;
        std::promise<bool> taken;
        auto result = taken.get_future();
        worker = std::thread ([this, bytes = std::move (png), promise = std::move (taken)]() mutable
                              { serve (std::move (bytes), promise); });
        return result.get();
    }

private:
    // The worker sees the wake at once: the next offer never waits out its poll.
    void stop()
    {
        stopping = true;
        const char byte = 1;
        if (wakeEnds[1] >= 0) [[maybe_unused]]
            const auto written = ::write (wakeEnds[1], &byte, 1);
        if (worker.joinable())
            worker.join();
        // Takes out the wake byte, which would otherwise make each poll of the next worker return
        // at once.
        char drained[16];
        while (wakeEnds[0] >= 0 && ::read (wakeEnds[0], drained, sizeof (drained)) > 0)
        {
        }
    }

    // Sets the promise exactly once on either path, since offer() is blocked on it. The connection
    // belongs to this thread from opening to closing.
    void serve (std::vector<unsigned char> png, std::promise<bool>& taken)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            taken.set_value (false);
            return;
        }
        // The limits count units of 4 bytes, and the extended one is 0 when the server lacks it.
        // 1024 bytes are left for the request's own fields: 65535 units give 261116 bytes. The
        // image goes out in a single request, so a larger one is not offered.
        const long maxBytes =
            (XExtendedMaxRequestSize (display) > 0 ? XExtendedMaxRequestSize (display) : XMaxRequestSize (display)) *
                4 -
            1024;
        const Atom clipboard = XInternAtom (display, "CLIPBOARD", False);
        const Atom targets = XInternAtom (display, "TARGETS", False);
        const Atom pngType = XInternAtom (display, "image/png", False);
        const Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        bool owned = false;
        if ((long)png.size() < maxBytes)
        {
            XSetSelectionOwner (display, clipboard, window, CurrentTime);
            // XSetSelectionOwner reports no outcome, so the server is asked who owns it now.
            owned = XGetSelectionOwner (display, clipboard) == window;
        }
        taken.set_value (owned);

        while (owned && !stopping)
        {
            // Xlib may already have read events into its own queue, where poll on the socket
            // cannot see them, so the queue is emptied before each wait.
            while (owned && XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type == SelectionClear)
                    owned = false;
                else if (event.type == SelectionRequest)
                    answer (display, event.xselectionrequest, targets, pngType, png);
            }
            pollfd fds[2] = {{ConnectionNumber (display), POLLIN, 0}, {wakeEnds[0], POLLIN, 0}};
            poll (fds, 2, 100);
        }
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    static void answer (Display* display, const XSelectionRequestEvent& request, Atom targets, Atom pngType,
                        const std::vector<unsigned char>& png)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // A reply whose property is still None tells the requestor that the target was refused.
        reply.property = None;
        // Old clients leave the property empty: the target names it then.
        const Atom property = request.property != None ? request.property : request.target;
        auto* previous = XSetErrorHandler (ignoreErrors);
        if (request.target == targets)
        {
            // Format 32 data is handed to Xlib as an array of longs, which is what Atom is, even
            // where a long has 64 bits.
            Atom offered[] = {targets, pngType};
            XChangeProperty (display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*> (offered), 2);
            reply.property = property;
        }
        else if (request.target == pngType)
        {
            XChangeProperty (display, request.requestor, property, pngType, 8, PropModeReplace, png.data(),
                             (int)png.size());
            reply.property = property;
        }
        XSendEvent (display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*> (&reply));
        // Errors arrive later than the requests that caused them. The round trip brings them in
        // while ignoreErrors is still set.
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    std::mutex lock;
    std::thread worker;
    std::atomic<bool> stopping{false};
    int wakeEnds[2] = {-1, -1};
};
} // namespace

WindowPixels readWindowPixels (unsigned long window)
{
    // The size is merely larger than any window; the other overload cuts it to the window's real
    // one.
    return readWindowPixels (window, 0, 0, 1 << 30, 1 << 30);
}

WindowPixels readWindowPixels (unsigned long window, int x, int y, int width, int height)
{
    WindowPixels pixels;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || window == 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return pixels;
    }
    auto* previous = XSetErrorHandler (ignoreErrors);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    // XGetImage fails on a window that is not viewable, so an unmapped one yields empty pixels.
    if (XGetWindowAttributes (display, (Window)window, &attributes) != 0 && attributes.map_state == IsViewable)
    {
        // Cuts the area to the window, in long so that x + width does not overflow where long is
        // wider than int. With x = -10, width = 50 and a window 100 wide, columns 0 to 39 are
        // read.
        const long left = x > 0 ? x : 0, top = y > 0 ? y : 0;
        const long right = std::min ((long)x + width, (long)attributes.width);
        const long bottom = std::min ((long)y + height, (long)attributes.height);
        if (right > left && bottom > top)
        {
            pixels.x = (int)left;
            pixels.y = (int)top;
            image = XGetImage (display, (Window)window, (int)left, (int)top, (unsigned)(right - left),
                               (unsigned)(bottom - top), AllPlanes, ZPixmap);
        }
    }
    XSync (display, False);
    XSetErrorHandler (previous);

    // The position was set before XGetImage could fail, so it is reset to match the empty result.
    if (image == nullptr)
        pixels.x = pixels.y = 0;
    else
    {
        const Channel red (image->red_mask), green (image->green_mask), blue (image->blue_mask);
        pixels.width = image->width;
        pixels.height = image->height;
        pixels.argb.resize ((size_t)pixels.width * (size_t)pixels.height);
        for (int row = 0; row < pixels.height; ++row)
            for (int column = 0; column < pixels.width; ++column)
            {
                const auto p = XGetPixel (image, column, row);
                // Rows run from the top without padding, and alpha is always opaque.
                pixels.argb[(size_t)row * (size_t)pixels.width + (size_t)column] =
                    0xff000000u | (red.eight (p) << 16) | (green.eight (p) << 8) | blue.eight (p);
            }
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return pixels;
}

bool offerClipboardPng (std::vector<unsigned char> png)
{
    // Made at the first offer and destroyed at exit, which stops the worker and ends the offer.
    static ClipboardOwner owner;
    return owner.offer (std::move (png));
}
} // namespace platform
