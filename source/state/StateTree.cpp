/*
 * Reads and writes a parameter tree by parameter ID, and builds clean trees from XML or from a
 * ValueTree. Lookups scan the children linearly and stop at the first "PARAM" with a matching ID,
 * so a later duplicate is never seen. setParam appends a new PARAM at the end; only cleanTree
 * restores catalogue order. Both readers go through the one template, so XML and ValueTree input
 * follow the same first-wins rule and the same value conversion.
 */
#include "state/StateTree.h"

namespace kelvarin
{
namespace
{
// Builds the clean tree from any list of children that carry "id" and "value".
template <typename Children, typename IsParam, typename IdOf, typename ValueOf>
juce::ValueTree cleanTree(const Children& children, const ParameterCatalogue& catalogue, IsParam isParam,
                          IdOf idOf, ValueOf valueOf)
{
    // Both vectors are indexed by catalogue position, so the output order follows the catalogue
    // and not the input.
    const auto& parameters = catalogue.all();
    std::vector<juce::var> found(parameters.size());
    std::vector<bool> present(parameters.size(), false);

    for (const auto& child : children)
    {
        if (!isParam(child))
            continue;
        const int index = catalogue.indexOf(idOf(child));
        if (index < 0)
            continue;
        const auto i = static_cast<size_t>(index);
        // The first PARAM of an ID wins; any later one with the same ID is skipped.
        if (present[i])
            continue;
        present[i] = true;
        found[i] = valueOf(child);
    }

    juce::ValueTree tree(stateIds::root);
    for (size_t i = 0; i < parameters.size(); ++i)
        if (present[i])
        {
            juce::ValueTree param(stateIds::param);
            param.setProperty(stateIds::id, parameters[i]->paramID, nullptr);
            // Each value passes through restoredValue for its parameter and is stored as a double,
            // whatever type the input held (a string from XML, a var from a tree).
            param.setProperty(stateIds::value, static_cast<double>(restoredValue(*parameters[i], found[i])),
                              nullptr);
            tree.appendChild(param, nullptr);
        }
    return tree;
}
} // namespace

juce::ValueTree findParam(const juce::ValueTree& tree, const juce::String& id)
{
    // Linear scan that returns the first match, so each lookup costs the number of children.
    for (const auto& child : tree)
        if (child.hasType(stateIds::param) && child[stateIds::id].toString() == id)
            return child;
    return {};
}

bool hasParam(const juce::ValueTree& tree, const juce::String& id)
{
    return findParam(tree, id).isValid();
}

double paramValue(const juce::ValueTree& tree, const juce::String& id, double fallback)
{
    const auto param = findParam(tree, id);
    if (!param.isValid())
        return fallback;
    // A value that storedNumber cannot read as a number gives the fallback, just as a missing
    // PARAM does.
    const auto number = storedNumber(param[stateIds::value]);
    return number ? *number : fallback;
}

void setParam(juce::ValueTree& tree, const juce::String& id, double value)
{
    auto param = findParam(tree, id);
    if (!param.isValid())
    {
        // A new PARAM goes at the end of the tree, out of catalogue order until the tree is
        // cleaned.
        param = juce::ValueTree(stateIds::param);
        param.setProperty(stateIds::id, id, nullptr);
        tree.appendChild(param, nullptr);
    }
    param.setProperty(stateIds::value, value, nullptr);
}

void setExistingParam(juce::ValueTree& tree, const juce::String& id, double value)
{
    auto param = findParam(tree, id);
    // Lets a migration change a value without adding a parameter that the release which wrote the
    // tree did not have.
    if (param.isValid())
        param.setProperty(stateIds::value, value, nullptr);
}

void addDefaultIfMissing(juce::ValueTree& tree, const ParameterCatalogue& catalogue, const juce::String& id)
{
    if (hasParam(tree, id))
        return;
    // An ID the catalogue does not know adds nothing.
    if (const auto* parameter = catalogue.find(id))
        setParam(tree, id, plainDefault(*parameter));
}

juce::ValueTree readParameterTree(const juce::XmlElement& element, const ParameterCatalogue& catalogue)
{
    // XML attributes are read as strings; restoredValue turns them into numbers.
    return cleanTree(
        element.getChildIterator(), catalogue,
        [](const juce::XmlElement* child) { return child->hasTagName("PARAM"); },
        [](const juce::XmlElement* child) { return child->getStringAttribute("id"); },
        [](const juce::XmlElement* child) { return juce::var(child->getStringAttribute("value")); });
}

juce::ValueTree cleanParameterTree(const juce::ValueTree& tree, const ParameterCatalogue& catalogue)
{
    return cleanTree(
        tree, catalogue, [](const juce::ValueTree& child) { return child.hasType(stateIds::param); },
        [](const juce::ValueTree& child) { return child[stateIds::id].toString(); },
        [](const juce::ValueTree& child) { return child[stateIds::value]; });
}

std::vector<juce::var> valuesInParameterOrder(const juce::ValueTree& tree,
                                              const ParameterCatalogue& catalogue)
{
    std::vector<juce::var> values(catalogue.all().size());
    std::vector<bool> present(values.size(), false);
    for (const auto& child : tree)
    {
        if (!child.hasType(stateIds::param))
            continue;
        const int index = catalogue.indexOf(child[stateIds::id].toString());
        // Same rule as cleanTree: an unknown ID is ignored, and for a duplicate ID the first one
        // wins.
        if (index >= 0 && !present[static_cast<size_t>(index)])
        {
            present[static_cast<size_t>(index)] = true;
            values[static_cast<size_t>(index)] = child[stateIds::value];
        }
    }
    return values;
}

void forceAuditionsOff(juce::ValueTree& tree)
{
    // Only PARAMs that already exist are switched off, so a tree without them stays without them.
    setExistingParam(tree, "delta", 0.0);
    setExistingParam(tree, "listenDry", 0.0);
}
} // namespace kelvarin
