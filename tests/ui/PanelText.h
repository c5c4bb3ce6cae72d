#pragma once

#include "UiFixture.h"

#include "ui/Knob.h"

namespace kelvarin::test
{
// What a component shows as its text: a label's text, a button's, a combo box's, a text
// editor's, a knob's caption.
inline juce::String shownText(juce::Component& component)
{
    if (auto* label = dynamic_cast<juce::Label*>(&component))
        return label->getText();
    if (auto* button = dynamic_cast<juce::Button*>(&component))
        return button->getButtonText();
    if (auto* box = dynamic_cast<juce::ComboBox*>(&component))
        return box->getText();
    if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        return editor->getText();
    if (auto* knob = dynamic_cast<kelvarin_ui::Knob*>(&component))
        return knob->caption.getText();
    throw std::runtime_error("no text on " + component.getComponentID().toStdString());
}

inline juce::String shownText(juce::Component& root, const juce::String& id)
{
    auto* component = findById(root, id);
    if (component == nullptr)
        throw std::runtime_error("no component " + id.toStdString());
    return shownText(*component);
}
} // namespace kelvarin::test
