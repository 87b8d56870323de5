// Mouse clicks through the X server's test extension (kept apart: Xlib's macros clash with
// the test framework's names).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tolvani::host
{
bool clickAtScreenPosition (int x, int y)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    XCloseDisplay (display);
    return true;
}
} // namespace tolvani::host
