/*
 * Decodes the embedded button pictures on demand and builds the sample-set buttons with them.
 * Buttons cycle through the six resource names, so a seventh button reuses the first picture.
 */
#include "SampleButtonList.h"

#include "BinaryData.h"
#include "PluginConfig.h"

juce::Image EmbeddedPictures::get (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr || size <= 0)
        return {};

    // The map is keyed by the resource's data pointer, so a decoded image is returned again on
    // later calls instead of being decoded anew.
    auto& image = decoded[data];

    if (image.isNull())
        image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));

    return image;
}

SampleButtonList::SampleButtonList (OrvelloAudioProcessor& p)
    : processor (p)
{
    const int numSets = [] { return (int) juce::SharedResourcePointer<PluginConfig>()->getSampleSets().size(); }();
    const int numButtons = juce::jmax (numSets, minimumButtons);

    for (int i = 0; i < numButtons; ++i)
    {
        const auto picture = pictures->get (imageNames[(size_t) (i % (int) imageNames.size())].toRawUTF8());
        auto button = std::make_unique<SampleButton> (processor, i, picture);
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
}

SampleButtonList::~SampleButtonList() = default;

void SampleButtonList::resized()
{
    const int width = getWidth();
    const int rowHeight = width - 4;
    const int numButtons = (int) buttons.size();

    // The list grows its own height to fit every row so the viewport can scroll. For example, 4
    // buttons in a 100 px wide list need 4 × 96 = 384 px.
    if (numButtons * rowHeight > getHeight())
        setBounds (getX(), getY(), width, numButtons * rowHeight);

    auto area = getLocalBounds();

    for (auto& button : buttons)
    {
        const auto row = area.removeFromTop (rowHeight);
        // Each button is inset 5 px on every side of its row.
        button->setBounds (5, row.getY() + 5, juce::jmax (row.getWidth() - 10, 0), juce::jmax (row.getHeight() - 10, 0));
    }
}
