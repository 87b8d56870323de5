/*
 * Hosts the button list in a viewport without giving it ownership, detaches the list before
 * destruction, and keeps the list as wide as the viewport.
 */
#include "SampleSetList.h"

SampleSetList::SampleSetList (OrvelloAudioProcessor& processor)
    : buttonList (processor)
{
    setViewedComponent (&buttonList, false);
    setScrollBarsShown (false, false, true, false);
}

SampleSetList::~SampleSetList()
{
    setViewedComponent (nullptr, false);
}

void SampleSetList::resized()
{
    juce::Viewport::resized();
    buttonList.setBounds (buttonList.getX(), buttonList.getY(), getWidth(), getHeight());
}
