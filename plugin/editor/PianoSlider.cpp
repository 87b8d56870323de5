#include "PianoSlider.h"

#include "LumoraLookAndFeel.h"
#include "StylingProperties.h"
#include "ValueTextEditor.h"

#include <cmath>

namespace
{
// Reads the stored text with the slider's reader. A text that reads as not-a-number is ignored;
// an infinite or out-of-range value is limited to the slider's range.
void applyTypedText (juce::Slider* slider, const juce::Value& text)
{
    const auto typed = text.toString();

    if (slider == nullptr || typed.isEmpty() || slider->valueFromTextFunction == nullptr)
        return;

    const auto value = slider->valueFromTextFunction (typed);

    if (std::isnan (value))
        return;

    // The value as the slider would take it; an unchanged one sends nothing.
    auto newValue = juce::jlimit (slider->getMinimum(), slider->getMaximum(), value);

    if (slider->getMaximum() > slider->getMinimum())
        newValue = juce::NormalisableRange<double> (slider->getMinimum(), slider->getMaximum(), slider->getInterval())
                       .snapToLegalValue (newValue);

    // A value that has been through its parameter (a float, maybe skewed) differs from the same
    // typed value only in the last digits: closer than a millionth of the range counts as the same.
    constexpr double sameProportion = 1.0e-6;

    if (std::abs (slider->valueToProportionOfLength (newValue) - slider->valueToProportionOfLength (slider->getValue()))
        < sameProportion)
        return;

    // One change gesture for the host, as JUCE's own text box makes it: the value is sent at
    // once, inside it.
    const juce::Slider::ScopedDragNotification gesture (*slider);
    slider->setValue (newValue, juce::sendNotificationSync);
}
} // namespace

PianoSlider::PianoSlider() = default;

PianoSlider::~PianoSlider()
{
    closeTypeInBox();
}

void PianoSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
    {
        juce::Slider::mouseDown (e);
        return;
    }

    if (! isEnabled())
        return;

    openTypeInBox (e);
}

void PianoSlider::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    if (auto* parent = getParentComponent())
        parent->modifierKeysChanged (modifiers);
}

void PianoSlider::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();

    // The box draws through this slider's look-and-feel, which may be about to be destroyed.
    if (typeInBox != nullptr && &typeInBox->getLookAndFeel() != &getLookAndFeel())
        closeTypeInBox();
}

void PianoSlider::openTypeInBox (const juce::MouseEvent& e)
{
    closeTypeInBox();

    const auto dark = static_cast<bool> (getProperties().getWithDefault (StylingProperties::isDark, false));
    const auto textColour = dark ? LumoraLookAndFeel::darkColour : LumoraLookAndFeel::lightColour;

    auto editor = std::make_unique<ValueTextEditor> (textValue);
    editor->setFont (editor->getFont().withHeight (18.0f));
    editor->setBorder (juce::BorderSize<int> (0));
    editor->setJustification (juce::Justification::centred);
    editor->setSize (80, 30);
    editor->setLookAndFeel (&getLookAndFeel());
    editor->getProperties().set (StylingProperties::isDark, dark);
    editor->setColour (juce::TextEditor::textColourId, textColour);
    editor->setColour (juce::CaretComponent::caretColourId, textColour);

    const auto bounds = getScreenBounds();
    const juce::Rectangle<int> area (bounds.getX() + (bounds.getWidth() - 10) / 2,
                                     e.getMouseDownScreenY() - 50, 10, 30);

    auto* content = editor.get();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (editor), area, nullptr);
    box.setArrowSize (0.0f);
    box.setLookAndFeel (&getLookAndFeel());

    // The box was placed with the framework's arrow and border: place it again around the editor alone.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area))
        box.updatePosition (area, display->userArea);

    typeInBox = &box;
    typeInEditor = content;

    juce::Component::SafePointer<juce::Slider> slider (this);
    juce::Component::SafePointer<juce::CallOutBox> safeBox (&box);
    const auto apply = [slider, text = content->getTextValue()] { applyTypedText (slider.getComponent(), text); };
    const auto applyAndClose = [slider, safeBox, text = content->getTextValue()]
    {
        if (text.toString().isEmpty())
            return;

        applyTypedText (slider.getComponent(), text);

        if (auto* b = safeBox.getComponent())
            b->dismiss();
    };

    content->onFocusLost = apply;
    content->onReturnKey = applyAndClose;
    content->onEscapeKey = applyAndClose;
}

void PianoSlider::closeTypeInBox()
{
    if (auto* editor = typeInEditor.getComponent())
        editor->setLookAndFeel (nullptr);

    if (auto* box = typeInBox.getComponent())
    {
        box->setLookAndFeel (nullptr);
        box->dismiss();
    }

    typeInBox = nullptr;
    typeInEditor = nullptr;
}
