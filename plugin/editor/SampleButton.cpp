/*
 * Ties one picture button, by index, to an entry of the shared configuration's sample-set list and
 * to the engine's load state. It listens to the synth and repaints on every change, so paint
 * follows the load progress and the loaded set. A click does nothing while a load runs or when the
 * set is already loaded. Otherwise it loads the set and refreshes the processor's attachments, or,
 * for a button past the list's end, opens the sound-set page. resized picks the font height that
 * paint uses for the name.
 */
#include "SampleButton.h"

#include "WebBrowser.h"
#include "PianoLookAndFeel.h"
#include "PluginProcessor.h"

SampleButton::SampleButton (OrvelloAudioProcessor& p, int buttonIndex, const juce::Image& picture)
    : processor (p), index (buttonIndex)
{
    processor.synth.addChangeListener (this);

    const auto sets = sharedConfig->getSampleSets();

    // Buttons past the installed sets keep an empty name.
    if (index < (int) sets.size())
        sampleSetName = sets[(size_t) index].first.getProperty ("name").toString();

    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Filler buttons get the dark overlay on their picture in all three button states.
    const auto overlay = isFiller() ? LumoraLookAndFeel::darkColour : juce::Colours::transparentBlack;
    setImages (true, true, true,
               picture, 1.0f, overlay,
               picture, 1.0f, overlay,
               picture, 1.0f, overlay,
               0.0f);
}

SampleButton::~SampleButton()
{
    // Removing the listener here stops the synth from calling back into a destroyed button.
    processor.synth.removeChangeListener (this);
}

bool SampleButton::isFiller() const
{
    return index >= (int) sharedConfig->getSampleSets().size();
}

bool SampleButton::isLoadedSet() const
{
    const auto sets = sharedConfig->getSampleSets();

    if (index < 0 || index >= (int) sets.size())
        return false;

    const auto& [tree, file] = sets[(size_t) index];
    const auto& synth = processor.synth;
    // A set counts as loaded only if both its mapping tree and its monolith file match the
    // synth's; the path comparison ignores case.
    return tree == synth.getMappingTree()
        && file.getFullPathName().equalsIgnoreCase (synth.getMonolithFile().getFullPathName());
}

juce::URL SampleButton::soundSetPage()
{
    return WebBrowser::sitePage ("/piano#soundsets");
}

void SampleButton::mouseDown (const juce::MouseEvent&)
{
    // Exactly 0 or 1 means no load is under way; anything else (a NaN too) is a load in progress.
    const float progress = processor.synth.getLoadProgress();

    if (! (progress == 0.0f || progress == 1.0f))
        return;

    if (isLoadedSet())
        return;

    const auto sets = sharedConfig->getSampleSets();

    if (index >= (int) sets.size())
    {
        WebBrowser::open (soundSetPage());
        return;
    }

    processor.synth.loadSampleSet (sets[(size_t) index]);
    processor.updateAllAttachments();
}

void SampleButton::paint (juce::Graphics& g)
{
    juce::ImageButton::paint (g);

    const int w = getWidth();
    const int h = getHeight();

    // Drawn before the button sits in the panel (or under another look-and-feel), the name takes
    // the look-and-feel's default font.
    auto* pianoLookAndFeel = dynamic_cast<PianoLookAndFeel*> (&getLookAndFeel());
    auto font = pianoLookAndFeel != nullptr ? pianoLookAndFeel->getRegularFont() : juce::Font();
    font.setHeight ((float) labelFontHeight);

    g.setFont (font);
    g.setColour (LumoraLookAndFeel::lightColour);
    g.drawFittedText (sampleSetName, 0, 0, w, h, juce::Justification::centred, 1, 0.0f);

    if (! isLoadedSet())
    {
        // A filler gets a denser veil (0xe6) than a real set that is merely not loaded (0xcc).
        const juce::uint8 veil = isFiller() ? 0xe6 : 0xcc;
        g.fillAll (LumoraLookAndFeel::lightColour.withAlpha (veil));
        return;
    }

    float progress = processor.synth.getLoadProgress();

    // Once the load is finished nothing more is drawn, so the loaded set's picture stays unveiled.
    if (progress >= 1.0f)
        return;

    // A progress that is not a number shows as a load that has just begun.
    if (! (progress >= 0.0f))
        progress = 0.0f;

    g.fillAll (LumoraLookAndFeel::lightColour.withAlpha ((juce::uint8) 0x1a));

    const auto picture = getNormalImage();
    const int iw = picture.getWidth();
    const int ih = picture.getHeight();
    const int x = w / 2 - iw / 2;
    const int y = h / 2 - ih / 2;
    constexpr float twoPi = 6.2831855f;

    juce::Path pie;
    // The pie runs from -(1 - progress) of a turn to 0, so it covers the part still to load. At
    // 0.25 it spans three quarters of the circle, and at 1 it shrinks to nothing.
    pie.addPieSegment ((float) x, (float) y, (float) iw, (float) ih, -(1.0f - progress) * twoPi, 0.0f, 0.0f);
    g.setColour (LumoraLookAndFeel::lightColour.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (pie);
}

void SampleButton::resized()
{
    juce::ImageButton::resized();

    auto* pianoLookAndFeel = dynamic_cast<PianoLookAndFeel*> (&getLookAndFeel());

    if (pianoLookAndFeel == nullptr)
        return;

    auto font = pianoLookAndFeel->getRegularFont();

    // Tries heights from 50 downward and keeps the first at which the name leaves more than 20 px
    // spare. For example, a 100 px wide button takes the tallest height at which the name is under
    // 80 px wide. If no height fits, the previous height stays.
    for (int height = 50; height >= 1; --height)
    {
        font.setHeight ((float) height);

        if (getWidth() - 20 > (int) std::ceil (font.getStringWidthFloat (sampleSetName)))
        {
            labelFontHeight = height;
            return;
        }
    }
}

void SampleButton::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
