/*
 * Maps palette colours onto the framework's widget colour ids in the constructor and picks fonts
 * from toggle state and component ID. It recolours slider text boxes after the base class builds
 * them. It hand-draws vertical faders and rotary knobs; every other slider style falls through to
 * LookAndFeel_V4.
 */
#include "ui/Style.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace kelvarin_ui
{
Style::Style()
{
    setColour(juce::Label::textColourId, labelInk);
    setColour(juce::Slider::textBoxTextColourId, ink);
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::Slider::textBoxBackgroundColourId, background);
    setColour(juce::ComboBox::backgroundColourId, lampCream);
    setColour(juce::ComboBox::textColourId, background);
    setColour(juce::ComboBox::outlineColourId, labelInk.withAlpha(0.65f));
    setColour(juce::ComboBox::arrowColourId, labelInk);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, chassis);
    setColour(juce::PopupMenu::highlightedTextColourId, ink);
    setColour(juce::PopupMenu::backgroundColourId, panel);
    setColour(juce::PopupMenu::textColourId, ink);
    setColour(juce::ToggleButton::textColourId, labelInk);
    setColour(juce::ToggleButton::tickColourId, labelInk);
    setColour(juce::ToggleButton::tickDisabledColourId, muted);
    setColour(juce::TextEditor::outlineColourId, muted.withAlpha(0.4f));
    setColour(juce::TextEditor::focusedOutlineColourId, muted);
    setColour(juce::TextButton::buttonColourId, panel);
    setColour(juce::TextButton::textColourOffId, ink);
}

juce::Font Style::getTextButtonFont(juce::TextButton& button, int)
{
    const bool on = button.getToggleState();
    // An off button whose ID starts with "roleBadge" gets an 11-point plain font. Any button that
    // is on gets bold 14, whatever its ID.
    if (!on && button.getComponentID().startsWith("roleBadge"))
        return plainFont(11.0f);
    return on ? boldFont(14.0f) : plainFont(14.0f);
}

juce::Font Style::getComboBoxFont(juce::ComboBox& box)
{
    // Only a box whose ID is exactly "roleSelector" gets 20 points; all others get 14.
    return plainFont(box.getComponentID() == "roleSelector" ? 20.0f : 14.0f);
}

juce::Label* Style::createSliderTextBox(juce::Slider& slider)
{
    // The base class builds the label, then each one gets its own colours. The TextEditor ids
    // cover the editor shown while the value is being typed.
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    label->setColour(juce::Label::backgroundColourId, background);
    label->setColour(juce::Label::textColourId, ink);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour(juce::TextEditor::backgroundColourId, background);
    label->setColour(juce::TextEditor::textColourId, ink);
    return label;
}

void Style::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                             juce::Slider& slider)
{
    // Only LinearVertical is drawn here; any other style, horizontal or two-value included, is the
    // base class's drawing.
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                         slider);
        return;
    }

    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float top = static_cast<float>(y);
    const float h = static_cast<float>(height);

    g.setColour(background);
    // A 10-px-wide track runs the full height, centred on the slider's middle.
    g.fillRoundedRectangle(cx - 5.0f, top, 10.0f, h, 3.0f);

    g.setColour(labelInk);
    // Rounding x to a whole pixel keeps the 1-px centre line sharp. It stops 5 px short of each
    // end.
    const float lineX = std::round(cx);
    g.drawLine(lineX, top + 5.0f, lineX, top + h - 5.0f);

    g.setColour(muted);
    // There are six ticks, both ends included, 12 to 17 px right of centre. For example, height
    // 200 puts them at top + 0, 40, 80, 120, 160 and 200.
    for (int k = 0; k <= 5; ++k)
    {
        const float tickY = top + static_cast<float>(k) * h / 5.0f;
        g.drawLine(cx + 12.0f, tickY, cx + 17.0f, tickY, 0.8f);
    }

    // For linear sliders sliderPos is a pixel y. The 22×10 cap is centred on it, shaded
    // ink-to-muted from top edge to bottom edge, and crossed by a thin background line at the
    // value.
    const float p = sliderPos;
    g.setGradientFill(juce::ColourGradient(ink, cx - 11.0f, p - 5.0f, muted, cx - 11.0f, p + 5.0f, false));
    g.fillRoundedRectangle(cx - 11.0f, p - 5.0f, 22.0f, 10.0f, 2.0f);

    g.setColour(background);
    g.drawLine(cx - 7.0f, p, cx + 7.0f, p, 0.8f);
}

void Style::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // The area is inset 9 px per side, then a centred square of the shorter side is taken and
    // reduced by 6. For example, 100×120 gives area 82×102, a square at (15, 25), diameter 70 and
    // centre (50, 60).
    const juce::Rectangle<float> area(static_cast<float>(x) + 9.0f, static_cast<float>(y) + 9.0f,
                                      std::max(static_cast<float>(width) - 18.0f, 0.0f),
                                      std::max(static_cast<float>(height) - 18.0f, 0.0f));
    const float side = std::min(area.getWidth(), area.getHeight());
    const auto square = area.withSizeKeepingCentre(side, side).reduced(6.0f);
    const float diameter = std::max(side - 12.0f, 0.0f);
    const float radius = diameter * 0.5f;
    const float left = square.getX();
    const float top = square.getY();
    const float cx = left + radius;
    const float cy = top + radius;

    // Angles run clockwise from 12 o'clock.
    auto pointAt = [cx, cy](float angle, float distance)
    { return juce::Point<float>(cx + distance * std::sin(angle), cy - distance * std::cos(angle)); };

    g.setColour(labelInk.withAlpha(0.8f));
    // Eleven scale ticks run from start to end angle. The two ends and the middle (i = 0, 5, 10)
    // are 5 px long and the rest 3 px; all of them end 7 px outside the knob's rim.
    for (int i = 0; i <= 10; ++i)
    {
        const float angle =
            rotaryStartAngle + static_cast<float>(i) * (rotaryEndAngle - rotaryStartAngle) / 10.0f;
        const float length = (i == 0 || i == 5 || i == 10) ? 5.0f : 3.0f;
        g.drawLine(juce::Line<float>(pointAt(angle, radius + 7.0f - length), pointAt(angle, radius + 7.0f)),
                   1.0f);
    }

    g.setColour(background.withAlpha(0.22f));
    // A faint shadow disc, 4 px larger, is centred horizontally but shares the body's top, so it
    // shows mainly below and to both sides.
    g.fillEllipse(left - 2.0f, top, diameter + 4.0f, diameter + 4.0f);

    g.setGradientFill(
        juce::ColourGradient(muted, left, top, background, left + diameter, top + diameter, false));
    g.fillEllipse(left, top, diameter, diameter);

    const float capDiameter = std::max(diameter - 8.0f, 0.0f);
    // The cap is inset 4 px with a radial gradient (last argument true). It is chassis at the
    // cap's top-left inset point and fades to background towards its bottom centre.
    g.setGradientFill(juce::ColourGradient(chassis, left + 4.0f, top + 4.0f, background,
                                           left + 4.0f + capDiameter * 0.5f, top + 4.0f + capDiameter, true));
    g.fillEllipse(left + 4.0f, top + 4.0f, capDiameter, capDiameter);

    g.setColour(labelInk);
    g.drawEllipse(left, top, diameter, diameter, 0.7f);

    // For rotary sliders sliderPos is a 0..1 proportion. The pointer runs from 32% to 70% of the
    // radius.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    g.setColour(ink);
    g.drawLine(juce::Line<float>(pointAt(angle, 0.32f * radius), pointAt(angle, 0.7f * radius)), 2.5f);
}
} // namespace kelvarin_ui
