/*
 * A process-wide GDK filter queues redraws for the page registered last.
 */
#include "page-host/page-host-expose.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace
{
GtkWidget* exposedPage = nullptr;

GdkFilterReturn onXEvent (GdkXEvent* native, GdkEvent*, gpointer)
{
    const auto* event = static_cast<const XEvent*> (native);
    if (event->type == Expose && exposedPage != nullptr && gtk_widget_get_visible (exposedPage))
        gtk_widget_queue_draw (exposedPage);
    // GDK must still see every event, or its own handling of them stops.
    return GDK_FILTER_CONTINUE;
}
} // namespace

void redrawOnExpose (GtkWidget* page)
{
    // While a page is set, another call only swaps it and adds no second filter.
    if (exposedPage == nullptr)
        gdk_window_add_filter (nullptr, onXEvent, nullptr);
    exposedPage = page;
}
