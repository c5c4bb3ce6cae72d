/*
 * Writes and reads the settings text: a KELVARIN_SETTINGS element with schema 1, the workflow
 * number and one PARAM per parameter holding its plain value, leaving out every ID preserveOnPaste
 * names. Reading is all or nothing. Any length, declaration, structure, duplicate, number or range
 * problem refuses the whole text with a message. An accepted reading carries normalised changes,
 * plus defaults for the resetWhenAbsent parameters the text leaves out, for the caller to apply.
 */
#include "state/SettingsText.h"

#include "state/PlainNumber.h"
#include "state/StateXml.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvarin
{
namespace
{
// An absolute margin in plain units: with a range ending at 1, 1.000004 passes and is clamped to
// 1, while 1.00002 refuses.
constexpr double rangeTolerance = 1.0e-5;

// Only problem is set; every other field keeps the SettingsReading default.
SettingsReading refuse(const juce::String& problem)
{
    SettingsReading reading;
    reading.problem = problem;
    return reading;
}

// Parameters a text carries only when the source had them set up: a text without them
// returns them to their defaults.
bool resetWhenAbsent(const juce::String& id)
{
    // Prefix tests catch whole families, e.g. bassLearn1Valid and bassLearned.
    return id.startsWith("bassLearn") || id.startsWith("consoleDual") || id.startsWith("consoleValve") ||
           id == "consolePentode" || id == "consoleTriode" || id == "consoleParallelSat" ||
           id == "chainOrder";
}
} // namespace

bool preserveOnPaste(const juce::String& id)
{
    // These IDs are never written into a text and are skipped when one is read, so a paste leaves
    // them as the instance has them.
    static const juce::StringArray kept{"group",           "bypass",          "sidechain",
                                        "referenceRole",   "externalSubkick", "externalInstrument",
                                        "lookahead",       "referenceTrim",   "externalTrim",
                                        "eqReferenceMode", "compDetector",    "consoleChannel",
                                        "delta",           "listenDry"};
    return kept.contains(id);
}

juce::String makeSettingsText(const ParameterCatalogue& catalogue, int workflow)
{
    juce::XmlElement root("KELVARIN_SETTINGS");
    root.setAttribute("schema", 1);
    root.setAttribute("workflow", workflow);
    for (const auto* parameter : catalogue.all())
        if (!preserveOnPaste(parameter->paramID))
        {
            auto* param = root.createNewChildElement("PARAM");
            param->setAttribute("id", parameter->paramID);
            param->setAttribute("value", static_cast<double>(plainValue(*parameter)));
        }
    return root.toString();
}

SettingsReading readSettingsText(const juce::String& text, const ParameterCatalogue& catalogue)
{
    // Length is checked in characters, before the text is converted or parsed.
    if (text.length() > maxSettingsTextLength)
        return refuse("the text is longer than " + juce::String(maxSettingsTextLength) + " characters");
    const std::string utf8 = text.toStdString();
    if (hasDeclarations(utf8))
        return refuse("the text declares a document type or entities");

    const auto root = parseOwnDocument(utf8);
    if (root == nullptr)
        return refuse("the text is not a readable XML document");
    if (!root->hasTagName("KELVARIN_SETTINGS"))
        return refuse("the document is a " + root->getTagName() + ", not KELVARIN_SETTINGS");
    // Compared as text, so "1.0" or " 1" is refused.
    if (root->getStringAttribute("schema") != "1")
        return refuse("schema \"" + root->getStringAttribute("schema") + "\" is not 1");
    const auto workflowText = root->getStringAttribute("workflow");
    // Exactly one character from 0 to 4, so "04" or "4 " is refused and getIntValue can only give
    // 0..4.
    if (workflowText.length() != 1 || !juce::String("01234").containsChar(workflowText[0]))
        return refuse("workflow \"" + workflowText + "\" is not one of 0 to 4");

    SettingsReading reading;
    reading.workflow = workflowText.getIntValue();
    std::set<juce::String> mentioned;
    // Whitespace between elements is allowed; any other text refuses the document.
    for (const auto* child : root->getChildIterator())
    {
        if (child->isTextElement())
        {
            if (child->getText().trim().isNotEmpty())
                return refuse("the document holds text outside its PARAM elements");
            continue;
        }
        if (!child->hasTagName("PARAM"))
            return refuse("element " + child->getTagName() + " is not a PARAM");
        const auto id = child->getStringAttribute("id");
        // The duplicate test comes before the lookup, so an unknown or preserved ID given twice
        // also refuses.
        if (!mentioned.insert(id).second)
            return refuse("parameter " + id + " is given twice");

        auto* parameter = catalogue.find(id);
        // Unknown and preserved IDs are skipped but still count as mentioned.
        if (parameter == nullptr || preserveOnPaste(id))
            continue;
        const auto valueText = child->getStringAttribute("value").trim();
        if (valueText.isEmpty())
            return refuse("parameter " + id + " has no value");
        const auto number =
            parsePlainNumber(std::string_view(valueText.toRawUTF8(), valueText.getNumBytesAsUTF8()));
        if (!number)
            return refuse("value \"" + valueText + "\" of " + id + " is not a number");
        // "1e999" parses to infinity and is refused here.
        if (!std::isfinite(*number))
            return refuse("value \"" + valueText + "\" of " + id + " is not finite");
        const auto& range = parameter->getNormalisableRange();
        // Values within rangeTolerance of an end pass and are clamped onto it below.
        if (*number < range.start - rangeTolerance || *number > range.end + rangeTolerance)
            return refuse("value " + valueText + " of " + id + " is outside its range " +
                          juce::String(range.start) + " to " + juce::String(range.end));
        const auto value =
            std::clamp(*number, static_cast<double>(range.start), static_cast<double>(range.end));
        reading.changes.push_back({parameter, parameter->convertTo0to1(static_cast<float>(value))});
    }
    // Tested before the defaults are added, so a text naming only unknown or preserved IDs is
    // refused.
    if (reading.changes.empty())
        return refuse("the text holds no setting this instance can apply");

    // A resetWhenAbsent parameter the text never named returns to its normalised default.
    for (auto* parameter : catalogue.all())
        if (resetWhenAbsent(parameter->paramID) && mentioned.count(parameter->paramID) == 0)
            reading.changes.push_back({parameter, parameter->getDefaultValue()});
    reading.accepted = true;
    return reading;
}
} // namespace kelvarin
