/*
 * Implements the window-test helpers: pumping the message loop on the calling thread, component
 * snapshots, bounds-checked pixel probes, per-channel colour comparison, PNG output and a desktop
 * peer held for a test's life.
 */
#include "editor/GuiTestSupport.h"


namespace tolvani::testing
{
void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    // The deadline is the millisecond counter plus the timeout; a condition already true at entry
    // returns true without pumping, otherwise the loop runs in 5 ms slices.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Colour pixelAt (const juce::Image& image, juce::Point<int> point)
{
    if (! image.getBounds().contains (point))
        return juce::Colours::transparentBlack;
    return image.getPixelAt (point.x, point.y);
}

bool coloursMatch (juce::Colour a, juce::Colour b, int tolerance)
{
    // Channels are widened to int before subtracting, so 2 and 250 differ by 248 rather than
    // wrapping.
    const auto near = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs (int (x) - int (y)) <= tolerance; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen())
        && near (a.getBlue(), b.getBlue()) && near (a.getAlpha(), b.getAlpha());
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (TOLVANI_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // An existing file is deleted first, since FileOutputStream would append to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << "cannot write " << file.getFullPathName();
    return file;
}

DesktopWindow::DesktopWindow (juce::Component& c) : content (c)
{
    content.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    content.setVisible (true);
    // Gives the loop time to handle the new peer's first messages before the test probes it.
    runMessageLoop (20);
}

DesktopWindow::~DesktopWindow()
{
    if (content.isOnDesktop())
        content.removeFromDesktop();
}
} // namespace tolvani::testing
