/*
 * Writes or deletes the default-settings entry in the configuration file on click, and gives brief
 * text feedback. A click changes its button's text, and for clear also the font height. It then
 * starts the one timer, which restores both buttons' text and heights and stops itself. A second
 * click before the timer fires restarts the 2.5 s wait.
 */
#include "SettingsButton.h"

#include "Lumorator.h"
#include "Resources.h"
#include "StylingProperties.h"

namespace
{
const juce::Colour accentColour { 0xffda8261 };
}

SettingsButton::SettingsButton (Lumorator& engine)
    : synth (engine)
{
    saveButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    clearButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    saveButton.onClick = [this] { saveDefaults(); };
    clearButton.onClick = [this] { clearDefaults(); };

    addAndMakeVisible (saveButton);
    addAndMakeVisible (clearButton);

    saveButton.setColour (juce::TextButton::buttonColourId, accentColour);
    clearButton.setColour (juce::TextButton::textColourOffId, accentColour);
    saveButton.getProperties().set (StylingProperties::fontHeight, 14);
    clearButton.getProperties().set (StylingProperties::fontHeight, 14);
}

SettingsButton::~SettingsButton() = default;

void SettingsButton::paint (juce::Graphics& g)
{
    // Draws a 1 px accent outline just outside the clear button's bounds.
    const auto b = clearButton.getBounds();
    g.setColour (accentColour);
    g.drawRect (juce::Rectangle<float> ((float) b.getX() - 1.0f, (float) b.getY() - 1.0f,
                                        (float) juce::jmax (b.getWidth() + 2, 0),
                                        (float) juce::jmax (b.getHeight() + 2, 0)),
                1.0f);
}

void SettingsButton::resized()
{
    const int w = getWidth(), h = getHeight();
    const int half = juce::jmin (w / 2, w);
    // Save takes the left half and clear the right, each inset 5 px at both sides. Clear is also 1
    // px shorter at top and bottom so the outline drawn in paint fits around it.
    saveButton.setBounds (5, 0, juce::jmax (half - 10, 0), juce::jmax (h, 0));
    clearButton.setBounds (half + 5, 1, juce::jmax (w - half - 10, 0), juce::jmax (h - 2, 0));
}

void SettingsButton::saveDefaults()
{
    {
        // The configuration object holds the configuration lock from its load to its save, so a
        // change made meanwhile by another instance or process is neither overwritten nor lost.
        const auto config = Resources::getConfigFile();
        // When createXml yields null, an empty string is stored under the key.
        const auto xml = synth.preset.settingsTree.createXml();
        config->setValue (Resources::defaultSettingsKey,
                          xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                         : juce::String());
        // The inner block ends the configuration object's life before the feedback starts, so the
        // lock is released first.
        config->saveIfNeeded();
    }

    saveButton.setButtonText ("saved");
    startTimer (feedbackMs);
}

void SettingsButton::clearDefaults()
{
    {
        const auto config = Resources::getConfigFile();
        config->removeValue (Resources::defaultSettingsKey);
        config->saveIfNeeded();
    }

    // The longer feedback word is drawn at 12 px; timerCallback restores 14.
    clearButton.getProperties().set (StylingProperties::fontHeight, 12);
    clearButton.setButtonText ("cleared");
    startTimer (feedbackMs);
}

void SettingsButton::timerCallback()
{
    saveButton.setButtonText ("save");
    clearButton.setButtonText ("clear");
    saveButton.getProperties().set (StylingProperties::fontHeight, 14);
    clearButton.getProperties().set (StylingProperties::fontHeight, 14);
    stopTimer();
}
