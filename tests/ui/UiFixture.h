#pragma once

#include "core/PluginProcessor.h"
#include "ui/KelvarinEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace juce
{
// The message loop's single step, as JUCE's own dispatch loop runs it (declared here: JUCE keeps
// its modal loops switched off, and with them the public way to run the loop for a while).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace kelvarin::test
{
// Delivers the messages waiting for the message thread (asynchronous updates, timer callbacks),
// for at least `milliseconds`.
inline void pumpMessages(int milliseconds = 0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        if (milliseconds > 0)
            juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

// The group-control table the editor tests' instances use: this process's own, so that
// disabling a group here never reaches a session the user runs meanwhile.
inline std::string privateGroupTable()
{
    return "/kelvarin_ui_test_" + std::to_string(getpid());
}

// One JUCE GUI runtime for the whole test process, with the default face named so that text
// is drawn the same on every machine that has DejaVu.
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        shm_unlink(privateGroupTable().c_str());
        runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        if (juce::Font::findAllTypefaceNames().contains("DejaVu Sans"))
            juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName("DejaVu Sans");
    }
    void TearDown() override
    {
        runtime.reset();
        shm_unlink(privateGroupTable().c_str());
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};

// Finds a component by its ID anywhere below `root` (root included).
inline juce::Component* findById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById(*child, id))
            return found;
    return nullptr;
}

template <typename T> T& find(juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<T*>(findById(root, id));
    if (found == nullptr)
        throw std::runtime_error("no component of the expected kind with the ID " + id.toStdString());
    return *found;
}

// Bounds of a component in the coordinates of `ancestor`.
inline juce::Rectangle<int> boundsIn(const juce::Component& ancestor, const juce::Component& component)
{
    return ancestor.getLocalArea(component.getParentComponent(), component.getBounds());
}

inline void setPlain(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->paramID == id)
            {
                ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
                return;
            }
    throw std::runtime_error("unknown parameter " + id.toStdString());
}

// A stereo processor on the tests' private group-control table, prepared, with its editor.
struct EditorFixture
{
    explicit EditorFixture(const std::string& groupTable = privateGroupTable())
    {
        processor = std::make_unique<KelvarinProcessor>();
        processor->getGroupControl() = GroupControl(groupTable);
        processor->prepareToPlay(48000.0, 512);
        editor.reset(dynamic_cast<kelvarin_ui::KelvarinEditor*>(processor->createEditor()));
        if (editor == nullptr)
            throw std::runtime_error("the processor did not create a KelvarinEditor");
    }
    ~EditorFixture()
    {
        editor.reset();
        processor->releaseResources();
    }

    kelvarin_ui::KelvarinPanel& panel() { return editor->getPanel(); }
    void refresh() { panel().refresh(); }

    std::unique_ptr<KelvarinProcessor> processor;
    std::unique_ptr<kelvarin_ui::KelvarinEditor> editor;
};
} // namespace kelvarin::test
