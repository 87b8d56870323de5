#pragma once

#include "PluginConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The toolbar's link to the maker's web site; it turns into the update notice, which opens the
// download page, when the shared configuration's update check reports a newer version.
class TolvaniLabel : public juce::Label,
                     public juce::ChangeListener
{
public:
    TolvaniLabel();
    ~TolvaniLabel() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The update notice when update is true, else the link to the home page.
    void setLabel (bool update);

    const juce::URL& getURL() const noexcept { return url; }

    static constexpr const char* updateNotice = "update available!";
    static constexpr const char* downloadPath = "/piano/download";
    static inline const juce::Colour noticeColour { 0xff458a5cu };

private:
    juce::SharedResourcePointer<PluginConfig> sharedConfig;
    juce::URL url;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaniLabel)
};
