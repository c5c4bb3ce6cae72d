#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvarin_ui
{
class EditorLink;

// Module indexes of the hold-to-listen comparison.
enum ComparedModule : int
{
    compareConsole = 0,
    compareEq = 1,
    compareCompressor = 2,
    compareBassCorrector = 3,
};

// Turns a text button into a hold-to-listen control: while it is held the processor leaves the
// module out (its input, level-matched, fills the gap); on release the module comes back unless
// another button has taken over the comparison meanwhile.
void wireModuleAudition(juce::TextButton& button, EditorLink& link, int moduleIndex);
} // namespace kelvarin_ui
