/*
 * Draws a module's on/off switch as a rounded plate with a small lamp left of centre and the
 * button text beside it. showOn sets the toggle state and the text together. paintButton reads the
 * toggle state back to choose the lamp colour, the glow, the outline and the text colour.
 */
#include "ui/PowerButton.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelvarin_ui
{
PowerButton::PowerButton(const juce::String& text) : juce::TextButton(text) {}

void PowerButton::showOn(bool on)
{
    // With dontSendNotification, reflecting the module's state runs no button listeners or click
    // callbacks.
    setToggleState(on, juce::dontSendNotification);
    setButtonText(on ? "ON" : "OFF");
}

void PowerButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    // The half-pixel inset puts the 1-pixel outline on pixel centres. The clamp keeps the size at
    // zero for components under 1 pixel.
    const juce::Rectangle<float> area(0.5f, 0.5f, std::max(static_cast<float>(getWidth()) - 1.0f, 0.0f),
                                      std::max(static_cast<float>(getHeight()) - 1.0f, 0.0f));
    const auto lamp = on ? lampCream : labelInk;

    g.setColour(highlighted ? background.brighter(0.15f) : down ? background.brighter(0.08f) : background);
    g.fillRoundedRectangle(area, 6.0f);

    g.setColour(on ? lamp.withAlpha(0.55f) : muted.withAlpha(0.25f));
    g.drawRoundedRectangle(area, 6.0f, 1.0f);

    // The lamp sits 22 px left of centre and the text box starts 10 px right of it. For example,
    // width 100 gives lampX 28.5 and text at x 39.
    const float lampX = area.getX() + area.getWidth() * 0.5f - 22.0f;
    const float lampY = area.getY() + area.getHeight() * 0.5f;
    if (on)
    {
        g.setColour(lamp.withAlpha(0.12f));
        g.fillEllipse(lampX - 9.0f, lampY - 9.0f, 18.0f, 18.0f);
        g.setColour(lamp.withAlpha(0.22f));
        g.fillEllipse(lampX - 6.0f, lampY - 6.0f, 12.0f, 12.0f);
    }
    g.setColour(lamp);
    g.fillEllipse(lampX - 4.0f, lampY - 4.0f, 8.0f, 8.0f);

    g.setColour(on ? ink : muted);
    g.setFont(boldFont(14.0f));
    g.drawText(getButtonText(), static_cast<int>(std::round(lampX + 10.0f)), 0, 48, getHeight(),
               juce::Justification::centredLeft, true);
}
} // namespace kelvarin_ui
