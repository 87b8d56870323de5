#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Keeps one host parameter and one property of a value tree equal in both directions.
// The optional callback runs with the parameter's value after every write into the tree.
class ValueParameterAttachment : public juce::ValueTree::Listener,
                                 public juce::AsyncUpdater
{
public:
    ValueParameterAttachment (juce::RangedAudioParameter& parameter, juce::ValueTree& tree,
                              juce::Identifier property, std::function<void (float)> callback);
    ~ValueParameterAttachment() override;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty) override;
    void handleAsyncUpdate() override;

private:
    float currentPlainValue() const;
    bool isOutsideRange (float value) const;

    juce::RangedAudioParameter& parameter;
    juce::ValueTree& tree;
    juce::Identifier property;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::function<void (float)> callback;
    std::function<void (float)> updateValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueParameterAttachment)
};
