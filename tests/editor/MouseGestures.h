#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace panel_rig
{
// A mouse event on the component at a point, as a press at downPoint would make it.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> point,
                                      juce::Point<float> downPoint,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPoint, now, 1,
                             point != downPoint);
}

// Presses the left button at from, drags to to in one step and releases there.
inline void dragComponent (juce::Component& component, juce::Point<float> from, juce::Point<float> to)
{
    component.mouseDown (mouseEventAt (component, from, from));
    component.mouseDrag (mouseEventAt (component, to, from));
    component.mouseUp (mouseEventAt (component, to, from, juce::ModifierKeys()));
}
} // namespace panel_rig
