#pragma once

#include "../UiFixture.h"
#include "support/HostDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>

namespace kelvarin::test
{
// Puts a component on the (virtual) desktop and moves a mouse over it through its window's peer,
// the way the windowing system's events arrive: JUCE then finds the component under the pointer,
// sends enter, down, drag and up to it and to its mouse listeners, and buttons click.
class ScreenMouse
{
public:
    // Puts `window` on the desktop, or, for a window already there (a pop-up menu), uses it.
    explicit ScreenMouse(juce::Component& window) : window(window), ownsWindow(!window.isOnDesktop())
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            throw std::runtime_error("these tests need a display (run them under xvfb-run)");
        ignoreXErrors();
        if (ownsWindow)
        {
            window.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
            window.setVisible(true);
            // The window takes the keyboard focus, as a clicked window does under a window
            // manager: JUCE's pop-up menus close at once in an application without it.
            window.toFront(true);
            for (int wait = 0; wait < 50 && !juce::Process::isForegroundProcess(); ++wait)
                pumpMessages(10);
        }
        peer = window.getPeer();
        if (peer == nullptr)
            throw std::runtime_error("no window peer");
    }

    ~ScreenMouse()
    {
        if (ownsWindow)
        {
            send(lastPosition, juce::ModifierKeys());
            window.removeFromDesktop();
        }
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }

    // Positions are in the coordinates of `target`, a component inside the window.
    void moveTo(juce::Component& target, juce::Point<int> position) { send(at(target, position), {}); }

    void press(juce::Component& target, juce::Point<int> position,
               juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
    {
        const auto p = at(target, position);
        send(p, juce::ModifierKeys(modifiers.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers));
        held = modifiers;
        send(p, held);
    }

    // Moves with the buttons still held, in a few steps, as a hand would.
    void dragTo(juce::Component& target, juce::Point<int> position)
    {
        const auto from = lastPosition, to = at(target, position);
        for (int step = 1; step <= 4; ++step)
            send(from + (to - from) * (static_cast<float>(step) / 4.0f), held);
    }

    void release()
    {
        held = juce::ModifierKeys(held.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers);
        send(lastPosition, held);
    }

    void click(juce::Component& target, juce::Point<int> position,
               juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
    {
        press(target, position, modifiers);
        release();
    }

    void clickCentre(juce::Component& target) { click(target, target.getLocalBounds().getCentre()); }

private:
    juce::Point<float> at(juce::Component& target, juce::Point<int> position) const
    {
        return window.getLocalPoint(&target, position).toFloat();
    }

    void send(juce::Point<float> position, juce::ModifierKeys modifiers)
    {
        juce::ModifierKeys::currentModifiers = modifiers;
        time += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
        lastPosition = position;
    }

    juce::Component& window;
    const bool ownsWindow;
    juce::ComponentPeer* peer = nullptr;
    juce::ModifierKeys held;
    juce::Point<float> lastPosition;
    juce::int64 time = juce::Time::currentTimeMillis();
};
// The item of an open pop-up menu (a combo box's list, a context menu) whose text is `text`.
inline juce::Component* findMenuItem(juce::Component& root, const juce::String& text)
{
    if (auto* handler = root.getAccessibilityHandler())
        if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
            return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findMenuItem(*child, text))
            return found;
    return nullptr;
}

// Chooses the item of the open pop-up menu whose text is `text`, through the item's own "press"
// (the menu's code for a release over a highlighted item); false when no open menu has it.
// Not by pointer: a JUCE menu follows the display's real pointer on a timer, which synthetic
// events cannot move without racing it.
inline bool chooseFromOpenMenu(const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i))
            if (auto* item = findMenuItem(*window, text))
            {
                item->getAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press);
                pumpMessages(30);
                return true;
            }
    return false;
}
} // namespace kelvarin::test
