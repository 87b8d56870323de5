/*
 * Starts as a link to the home page and listens to the shared configuration; each change broadcast
 * switches it between that link and the update notice, and a click opens whichever address
 * setLabel last stored.
 */
#include "TolvaniLabel.h"

#include "StylingProperties.h"
#include "WebBrowser.h"

TolvaniLabel::TolvaniLabel()
    : juce::Label ({}, {}),
      url (WebBrowser::sitePage())
{
    // The look-and-feel reads these when drawing; the height matches the font set just below.
    auto& styling = getProperties();
    styling.set (StylingProperties::fontStyle, juce::Font::italic);
    styling.set (StylingProperties::fontHeight, 20);
    styling.set (StylingProperties::fontThin, true);

    setFont (getFont().withHeight (20.0f));
    setJustificationType (juce::Justification::centredRight);
    setBorderSize ({ 0, 0, 0, 10 });
    setLabel (false);
    // Registered after setLabel (false), so the label starts as the link; the destructor
    // unregisters before the label goes.
    sharedConfig->addChangeListener (this);
}

TolvaniLabel::~TolvaniLabel()
{
    sharedConfig->removeChangeListener (this);
}

void TolvaniLabel::setLabel (bool update)
{
    // Moved in: copying a juce::URL copies its empty post data through a null pointer.
    url = WebBrowser::sitePage (update ? downloadPath : "");
    setText (update ? juce::String (updateNotice) : WebBrowser::sitePage().toString (false), juce::dontSendNotification);
    getProperties().set (StylingProperties::textDark, ! update);
    setColour (juce::Label::backgroundColourId, update ? noticeColour : juce::Colours::transparentBlack);

    // The parent lays its children out again for the new text and background.
    if (auto* parent = getParentComponent())
        parent->resized();
}

void TolvaniLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    setLabel (sharedConfig->isUpdateAvailable());
}

void TolvaniLabel::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TolvaniLabel::mouseDown (const juce::MouseEvent&)
{
    WebBrowser::open (url);
}
