/*
 * Builds the bottom strip and keeps its two switches in step with the processor's panel-visibility
 * flags. The constructor copies the flags into the buttons. It wires each click to a handler that
 * writes the new state back and asks the parent PianoPanel to reapply its width rule. It starts
 * the shared update check only if the processor says it has not started yet. resized places the
 * switches from the left and pins the link to the right edge; the version label gets whatever
 * width lies between.
 */
#include "PianoToolbar.h"

#include "LumoraLookAndFeel.h"
#include "PianoPanel.h"
#include "PluginProcessor.h"
#include "StylingProperties.h"

namespace
{
void styleSwitch (juce::TextButton& button)
{
    auto& properties = button.getProperties();
    properties.set (StylingProperties::fontHeight, 14);
    properties.set (StylingProperties::fontThin, true);
    properties.set (StylingProperties::fontStyle, juce::Font::italic);
    properties.set (StylingProperties::borderRight, true);
    // The button flips its own toggle state on each click, so the onClick handlers read the new
    // state.
    button.setClickingTogglesState (true);
}
} // namespace

PianoToolbar::PianoToolbar (OrvelloAudioProcessor& p)
    : processor (p)
{
    // These are set before onClick is assigned, so their notifications do not run the handlers.
    dynamicsButton.setToggleState (processor.isDynamicsPanelShown(), juce::sendNotification);
    settingsButton.setToggleState (processor.isSettingsPanelShown(), juce::sendNotification);
    dynamicsButton.onClick = [this] { onDynamicsToggled(); };
    settingsButton.onClick = [this] { onSettingsToggled(); };

    auto& versionProperties = versionLabel.getProperties();
    versionProperties.set (StylingProperties::fontStyle, juce::Font::italic);
    versionProperties.set (StylingProperties::fontHeight, 14);
    versionProperties.set (StylingProperties::textDark, true);
    versionLabel.setJustificationType (juce::Justification::centred);

    styleSwitch (dynamicsButton);
    styleSwitch (settingsButton);

    addAndMakeVisible (dynamicsButton);
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (linkLabel);
    // The label is added hidden; only onSettingsToggled makes it visible.
    addChildComponent (versionLabel);

    versionLabel.setText ("v" JucePlugin_VersionString " - " + juce::SystemStats::getOperatingSystemName(),
                          juce::dontSendNotification);

    if (! processor.hasUpdateCheckStarted())
    {
        juce::SharedResourcePointer<PluginConfig>()->startUpdateCheck();
        processor.setUpdateCheckStarted();
    }
}

PianoToolbar::~PianoToolbar() = default;

void PianoToolbar::paint (juce::Graphics& g)
{
    g.fillAll (LumoraLookAndFeel::lightColour);
    g.setColour (LumoraLookAndFeel::darkColour);
    g.drawLine (0.0f, 0.0f, static_cast<float> (getWidth()), 0.0f, 2.0f);
}

void PianoToolbar::resized()
{
    const auto w = getWidth();
    // Children start at y = 1, below the line that paint draws along the top.
    const auto h1 = std::max (0, getHeight() - 1);

    const auto a = std::min (w, switchWidth);
    auto rest = w - a;
    dynamicsButton.setBounds (0, 1, a, h1);

    const auto b = std::min (rest, switchWidth);
    rest -= b;
    settingsButton.setBounds (a, 1, b, h1);

    const auto textWidth = linkLabel.getFont().withHeight (20.0f).getStringWidthFloat (linkLabel.getText());
    // The link is as wide as its text at height 20 plus 20 px, but never wider than what the
    // switches leave. For example, a 700 px strip leaves 540 px after two 80 px switches.
    const auto c = std::min (static_cast<int> (std::ceil (textWidth)) + 20, rest);
    linkLabel.setBounds (w - c, 1, c, h1);

    versionLabel.setBounds (a + b, 1, rest - c, h1);
}

void PianoToolbar::onDynamicsToggled()
{
    // The flag is stored and the width recomputed only when the parent is a PianoPanel.
    if (auto* panel = dynamic_cast<PianoPanel*> (getParentComponent()))
    {
        processor.setDynamicsPanelShown (dynamicsButton.getToggleState());
        panel->applyWidthRule();
    }
}

void PianoToolbar::onSettingsToggled()
{
    if (auto* panel = dynamic_cast<PianoPanel*> (getParentComponent()))
    {
        processor.setSettingsPanelShown (settingsButton.getToggleState());
        panel->applyWidthRule();
        versionLabel.setVisible (processor.isSettingsPanelShown());
    }
}
