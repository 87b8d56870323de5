/*
 * Links a ranged parameter with one tree property through juce::ParameterAttachment. Parameter
 * changes arrive in updateValue, which writes the tree without notifying this listener and then
 * runs the callback. Tree changes arrive in valueTreePropertyChanged and are sent to the parameter
 * as one complete gesture. A stored value the parameter cannot hold is overwritten with the
 * parameter's value: directly on the message thread, otherwise through the async updater.
 */
#include "ValueTreeParameterAttachment.h"

#include <cmath>

ValueParameterAttachment::ValueParameterAttachment (juce::RangedAudioParameter& parameterToUse,
                                                    juce::ValueTree& treeToUse,
                                                    juce::Identifier propertyToUse,
                                                    std::function<void (float)> callbackToUse)
    : parameter (parameterToUse),
      tree (treeToUse),
      property (std::move (propertyToUse)),
      callback (std::move (callbackToUse)),
      updateValue ([this] (float value)
                   {
                       if (! tree.isValid())
                           return;

                       // Leaving this listener out keeps the write from coming back in as a tree
                       // change.
                       tree.setPropertyExcludingListener (this, property, static_cast<double> (value), nullptr);

                       if (callback)
                           callback (value);
                   })
{
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, updateValue, nullptr);
    tree.addListener (this);
}

// The order matters: the listener goes first, then the attachment, so that no parameter change
// calls updateValue, and finally any pending async update, so that handleAsyncUpdate cannot run
// after destruction.
ValueParameterAttachment::~ValueParameterAttachment()
{
    tree.removeListener (this);
    attachment.reset();
    cancelPendingUpdate();
}

float ValueParameterAttachment::currentPlainValue() const
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool ValueParameterAttachment::isOutsideRange (float value) const
{
    return ! std::isfinite (value) || value < parameter.convertFrom0to1 (0.0f) || value > parameter.convertFrom0to1 (1.0f);
}

void ValueParameterAttachment::valueTreePropertyChanged (juce::ValueTree& changedTree,
                                                         const juce::Identifier& changedProperty)
{
    if (changedProperty != property || changedTree != tree)
        return;

    const auto* stored = changedTree.getPropertyPointer (property);
    // A missing property reads as 0.
    const auto storedValue = stored != nullptr ? static_cast<float> (static_cast<double> (*stored)) : 0.0f;
    // A value that is not a number reads as an absent one; everything else snaps into the range.
    const auto value = std::isfinite (storedValue) ? storedValue : 0.0f;

    // Positions are compared, not plain values: with a range of 0 to 10 standing at 10, a stored
    // 15 maps to the same position and takes the path below.
    if (parameter.convertTo0to1 (value) != parameter.getValue())
    {
        attachment->setValueAsCompleteGesture (value);
        return;
    }

    // The parameter already stands at this value's legal position; a stored value outside the
    // range would otherwise stay in the tree, where the engine reads it as it is.
    if (stored != nullptr && isOutsideRange (storedValue))
    {
        // Off the message thread, the write back is deferred to handleAsyncUpdate, which then uses
        // the parameter's value at that later time.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            updateValue (currentPlainValue());
        else
            triggerAsyncUpdate();
    }
}

void ValueParameterAttachment::handleAsyncUpdate()
{
    updateValue (currentPlainValue());
}
