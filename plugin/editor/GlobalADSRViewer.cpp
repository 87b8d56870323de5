/*
 * Draws the envelope from the four parameters' current values. Parameter callbacks only schedule
 * an async update. The repaint then reads the raw values, and shapeFor turns each one into a
 * proportion of its range and places the curve's points. paint strokes the curve and draws three
 * handles on it.
 */
#include "GlobalADSRViewer.h"

#include "LumoraLookAndFeel.h"
#include "PluginProcessor.h"

GlobalADSRViewer::GlobalADSRViewer (OrvelloAudioProcessor& p)
    : processor (p)
{
    // The same ID list is used to remove the listeners in the destructor, so every registration is
    // undone.
    for (const auto* id : envelopeIDs)
        processor.parameters.addParameterListener (id, this);

    namespace R = SettingRanges;
    // Attack, decay and release take the parameters' own ranges; sustain keeps its 0..1 gain
    // range, since its value is converted from decibels before use.
    attackRange = processor.parameters.getParameterRange (R::attack.parameterID);
    decayRange = processor.parameters.getParameterRange (R::decay.parameterID);
    releaseRange = processor.parameters.getParameterRange (R::release.parameterID);
}

GlobalADSRViewer::~GlobalADSRViewer()
{
    for (const auto* id : envelopeIDs)
        processor.parameters.removeParameterListener (id, this);
}

void GlobalADSRViewer::parameterChanged (const juce::String&, float)
{
    // Any number of changes before the message thread runs collapse into one repaint.
    triggerAsyncUpdate();
}

void GlobalADSRViewer::handleAsyncUpdate()
{
    repaint();
}

float GlobalADSRViewer::currentValue (const char* parameterID) const
{
    const auto* value = processor.parameters.getRawParameterValue (parameterID);
    // An unknown ID reads as 0 rather than failing.
    return value != nullptr ? value->load() : 0.0f;
}

GlobalADSRViewer::Shape GlobalADSRViewer::shapeFor (float width, float height, float attack, float decay,
                                                    float sustainDb, float release) const
{
    // Values outside the range count as its ends (limited first: the conversion asserts on them).
    const auto proportion = [] (const juce::NormalisableRange<float>& range, float value)
    {
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, value)));
    };

    // The sustain arrives in decibels and is compared against the gain range.
    const float gain = Lumorator::decibelsToGain (sustainDb);
    const float pa = proportion (attackRange, attack);
    const float pd = proportion (decayRange, decay);
    const float ps = proportion (sustainRange, gain);
    const float pr = proportion (releaseRange, release);

    Shape s {};
    // The baseline sits 5 px above the last pixel row.
    s.bottom = (height - 1.0f) - 5.0f;
    // After 10 px of margin, each of attack, decay and release may take up to a third of the
    // width: width 200 gives 63.33 px.
    const float segment = (width - 10.0f) / 3.0f;
    s.attackX = pa * segment + 6.0f;
    s.decayX = pd * segment + s.attackX;
    // Full sustain puts the level at y 6, level with the attack peak; zero sustain puts it on the
    // baseline.
    s.sustainY = s.bottom - (s.bottom - 6.0f) * ps;
    // This reduces to width - segment - 6, so the sustain always ends at the same x: 130.67 for
    // width 200. A full release then reaches 194.
    s.sustainEndX = s.decayX + (width - s.attackX - pd * segment - segment - 1.0f - 5.0f);
    s.releaseX = pr * segment + s.sustainEndX;
    return s;
}

void GlobalADSRViewer::paint (juce::Graphics& g)
{
    namespace R = SettingRanges;
    const auto s = shapeFor ((float) getWidth(), (float) getHeight(),
                             currentValue (R::attack.parameterID), currentValue (R::decay.parameterID),
                             currentValue (R::sustain.parameterID), currentValue (R::release.parameterID));

    juce::Path curve;
    curve.startNewSubPath (6.0f, s.bottom);
    curve.lineTo (s.attackX, 6.0f);
    // The control point at the peak's x and the sustain height bends the decay into a curve
    // falling from the peak.
    curve.quadraticTo (s.attackX, s.sustainY, s.decayX, s.sustainY);
    curve.lineTo (s.sustainEndX, s.sustainY);
    curve.quadraticTo (s.sustainEndX, s.bottom, s.releaseX, s.bottom);

    g.setColour (LumoraLookAndFeel::lightColour);
    g.strokePath (curve, juce::PathStrokeType (1.0f));

    // Each 10 px handle is centred on a point: the attack peak at y 6, the decay's end and the
    // release's end.
    const juce::Rectangle<float> handles[] = { { s.attackX - 5.0f, 1.0f, 10.0f, 10.0f },
                                               { s.decayX - 5.0f, s.sustainY - 5.0f, 10.0f, 10.0f },
                                               { s.releaseX - 5.0f, s.bottom - 5.0f, 10.0f, 10.0f } };

    for (const auto& handle : handles)
    {
        g.setColour (LumoraLookAndFeel::darkColour);
        g.fillEllipse (handle);
        g.setColour (LumoraLookAndFeel::lightColour);
        g.drawEllipse (handle, 1.0f);
    }
}
