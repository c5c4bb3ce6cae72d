#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelvarin_ui
{
// The body of a module section whose editor is not built yet: the section's plate and title at
// the place and size the editor will take, so the panel's layout, dragging and workflow tints
// already hold for it.
class SectionPlaceholder : public juce::Component
{
public:
    struct Title
    {
        std::function<juce::String(int workflow)> text;
        float height;
        juce::Rectangle<int> bounds;
    };

    SectionPlaceholder(const juce::String& componentId, juce::Colour accent, Title title);

    void refresh() {}
    void paint(juce::Graphics& g) override;

private:
    juce::Colour accent;
    Title title;
};
} // namespace kelvarin_ui
