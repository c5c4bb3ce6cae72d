#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace kelvarin
{
// Our documents (the saved state, the settings text) are a few levels deep and declare no
// document type. The framework's XML parser recurses once per nesting level and expands
// entities declared in a document, so a hostile text could exhaust the stack or the memory:
// such texts are refused before they are parsed.
constexpr int maxDocumentNesting = 32;

// True when the text holds "<!DOCTYPE" or "<!ENTITY" in any letter case.
bool hasDeclarations(std::string_view text);

// The deepest element nesting of a text, counted from its tags.
int nestingDepth(std::string_view text);

// Parses a document of ours; nullptr for a text that is refused (above) or does not parse.
std::unique_ptr<juce::XmlElement> parseOwnDocument(std::string_view utf8Text);

// Unwraps a state block written by AudioProcessor::copyXmlToBinary and parses its document.
// Any damage (a short or foreign block, a wrong length, invalid UTF-8, a refused or broken
// document) gives nullptr, never a read outside the block.
std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes);

// The first child that is an element (not text), or nullptr.
const juce::XmlElement* firstChildElement(const juce::XmlElement& element);
} // namespace kelvarin
