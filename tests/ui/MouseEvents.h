#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin::test
{
// A mouse event on `component` at a local position, as JUCE delivers it to a handler: the
// main mouse source, the given modifiers, and whether the pointer moved since the press.
inline juce::MouseEvent mouseEventOn(juce::Component& component, juce::Point<float> position, bool dragged,
                                     juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                     int clicks = 1)
{
    const auto time = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, time, position, time, clicks, dragged);
}
} // namespace kelvarin::test
