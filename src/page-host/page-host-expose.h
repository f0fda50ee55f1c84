#pragma once

#include <gtk/gtk.h>

// Uncovered parts of the plug window (a menu or dialog of the main window closed over the page)
// are drawn again at once: every Expose of our windows queues a draw of the page widget, so the
// page does not wait for the next pointer motion to repaint. Kept apart from JUCE's headers.
void redrawOnExpose (GtkWidget* page);
