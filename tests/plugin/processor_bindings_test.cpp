/*
 * Checks how parameter changes reach the engine. BindingsTest installs two sets with the same
 * layer names, builds a processor and waits for its start-up load. Each test then sets plain
 * values with setPlain and reads the result from layers, sampler points or the settings tree.
 * Volumes become playback gains, the loop choice reaches sampler points, and a listener counts
 * tree writes.
 */
#include "processor_rig.h"

#include "MultiPoint.h"
#include "SamplerSoundPoint.h"

using namespace processor_rig;

namespace
{
// A 440 Hz tone of 4410 samples, a tenth of a second at 44100 Hz; the tests look only at gains and
// modes, never at the sound.
Audio tone() { return sine (440.0, 0.5f, 4410, sampleRate); }

// Layers with every name the volume parameters address, one that differs only in case, and
// sampler points directly in a "Note On" layer, inside a multi point and in a "Note On (1)" layer.
SampleSetPlan layeredSet (const juce::String& name)
{
    auto set = sampleSet (name);
    set.rate (sampleRate);
    set.add (layer ("notes").add (sampler (60, 100, tone())).add (multi (64, 100, { sampler (64, 100, tone()) })));
    set.add (layer ("hammers", "Note Off").add (sampler (60, 100, tone())));
    set.add (layer ("Hammers", "Note Off").add (sampler (60, 100, tone())));
    set.add (layer ("pedal on", "Sustain On").add (sampler (60, 100, tone())));
    set.add (layer ("pedal off", "Sustain Off").add (sampler (60, 100, tone())));
    set.add (layer ("noise").add (sampler (60, 100, tone())));
    set.add (layer ("single", "Note On (1)").add (sampler (60, 100, tone())));
    return set;
}

// Returns the first layer whose name matches exactly, case included, or null when none does.
SoundLayer* layerNamed (OrvelloAudioProcessor& p, const juce::String& name)
{
    for (auto* layer : p.synth.layers)
        if (layer->getLayerName() == name)
            return layer;
    return nullptr;
}

// -1 marks a missing layer; no expected gain is negative, so a failed lookup fails the check
// instead of passing by chance.
float playbackGain (OrvelloAudioProcessor& p, const juce::String& name)
{
    auto* layer = layerNamed (p, name);
    return layer != nullptr ? layer->getPlaybackGain() : -1.0f;
}

// Points that are not sampler points give -1 as a mode, which no test expects, so a wrong point
// type fails the comparison.
LoopMode loopModeOf (const SoundPoint::Ptr& point)
{
    auto* sampler = dynamic_cast<SamplerSoundPoint*> (point.get());
    return sampler != nullptr ? sampler->getLoopMode() : static_cast<LoopMode> (-1);
}

struct PropertyWriteCounter : juce::ValueTree::Listener
{
    // Keeps every changed property in order, repeats included, so a single entry means exactly one
    // write.
    juce::Array<juce::Identifier> written;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override { written.add (property); }
};

class BindingsTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        installSets ({ layeredSet ("Layers"), layeredSet ("More Layers") });
        processor = std::make_unique<OrvelloAudioProcessor>();
        ASSERT_TRUE (waitForLoadedSet (*processor));
    }

    void TearDown() override
    {
        // The processor is destroyed while the base class still points application data at the
        // test folder; the base TearDown then pumps messages and clears those locations.
        processor.reset();
        ProcessorTest::TearDown();
    }

    std::unique_ptr<OrvelloAudioProcessor> processor;
};
}

TEST_F (BindingsTest, VolumesSetThePlaybackGainOfTheirLayers)
{
    auto& p = *processor;
    struct Case { const char* id; float decibels; const char* layer; float gain; };
    // Gain is 10^(dB/20): -60 gives 0.001, -6 gives 0.501187 and 6 gives 1.995262; pedalvol must
    // drive both pedal layers.
    const Case cases[] = {
        { "hammervol", -60.0f, "hammers", 0.001f },
        { "hammervol", 20.0f, "hammers", 10.0f },
        { "hammervol", 0.0f, "hammers", 1.0f },
        { "pedalvol", -20.0f, "pedal on", 0.1f },
        { "pedalvol", -20.0f, "pedal off", 0.1f },
        { "noisevol", -6.0f, "noise", 0.501187f },
        { "notevol", 6.0f, "notes", 1.995262f },
    };

    for (const auto& c : cases)
    {
        setPlain (p, c.id, c.decibels);
        EXPECT_NEAR (playbackGain (p, c.layer), c.gain, c.gain * 1e-4f) << c.id << " " << c.layer;
    }

    // Neither the differently cased Hammers layer nor the single layer may follow hammervol.
    setPlain (p, "hammervol", -60.0f);
    EXPECT_FLOAT_EQ (playbackGain (p, "Hammers"), 1.0f); // names compare case-sensitively
    EXPECT_FLOAT_EQ (playbackGain (p, "single"), 1.0f);
}

TEST_F (BindingsTest, LoopModeReachesSamplerPointsOfNoteOnLayersOnly)
{
    auto& p = *processor;
    auto* notes = layerNamed (p, "notes");
    auto* single = layerNamed (p, "single");
    ASSERT_NE (notes, nullptr);
    ASSERT_EQ (notes->getSounds().size(), 2u);
    auto* multiPoint = dynamic_cast<MultiPoint*> (notes->getSounds()[1].get());
    ASSERT_NE (multiPoint, nullptr);
    ASSERT_EQ (multiPoint->getSounds().size(), 1u);

    // Only the sampler point placed directly in notes follows the choice; the one nested in the
    // multi point and the one in the Note On (1) layer stay at none.
    for (const float choice : { 1.0f, 2.0f, 0.0f })
    {
        setPlain (p, "loop", choice);
        EXPECT_EQ (loopModeOf (notes->getSounds()[0]), static_cast<LoopMode> (static_cast<int> (choice)));
        EXPECT_EQ (loopModeOf (multiPoint->getSounds()[0]), LoopMode::none);
        EXPECT_EQ (loopModeOf (single->getSounds()[0]), LoopMode::none);
    }
}

TEST_F (BindingsTest, CompressionAmountsAreCopiedOnlyWhenTheyChange)
{
    auto& p = *processor;
    // Lets the start-up write of every parameter into the tree finish, so the counter sees only
    // what one change causes.
    pumpMessages (20);
    setPlain (p, "forwardcompressamount", 0.5f);
    EXPECT_FLOAT_EQ (p.synth.preset.forwardCompressVoices.get(), 0.5f);
    EXPECT_EQ (static_cast<double> (p.synth.preset.settingsTree["forwardcompressvoices"]), 0.5);

    PropertyWriteCounter counter;
    p.synth.preset.settingsTree.addListener (&counter);
    // Only reversesamplers may be written; the compression amounts are unchanged and are not
    // written again. Nothing is pumped, so the write happens inside setPlain.
    setPlain (p, "reversesamplers", 2.0f);
    p.synth.preset.settingsTree.removeListener (&counter);
    EXPECT_EQ (counter.written, juce::Array<juce::Identifier> ({ "reversesamplers" }));
}

TEST_F (BindingsTest, ANewSetGetsTheCurrentValuesAfterUpdateAllAttachments)
{
    auto& p = *processor;
    setPlain (p, "hammervol", -20.0f);
    setPlain (p, "loop", 1.0f);

    p.synth.loadSampleSet (juce::SharedResourcePointer<PluginConfig>()->getSampleSet ("More Layers.tolv"));
    // The fresh layers start at unity gain; the stored values reach them only after
    // updateAllAttachments and a message-loop pass.
    EXPECT_FLOAT_EQ (playbackGain (p, "hammers"), 1.0f);
    p.updateAllAttachments();
    pumpMessages (20);

    EXPECT_NEAR (playbackGain (p, "hammers"), 0.1f, 1e-6f);
    EXPECT_EQ (loopModeOf (layerNamed (p, "notes")->getSounds()[0]), LoopMode::loop);
}

TEST_F (BindingsTest, HostAutomationOnTheAudioThreadReachesTheTreeOnTheMessageThread)
{
    auto& p = *processor;
    pumpMessages (20);
    p.prepareToPlay (sampleRate, blockSize);

    std::thread audio ([&p]
    {
        auto* parameter = p.parameters.getParameter ("hammervol");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (-40.0f));
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    });
    audio.join();

    // Right after the join the tree still holds 0 dB, because the audio thread leaves the write to
    // the message loop; -40 dB then gives a gain of 0.01.
    EXPECT_EQ (static_cast<double> (p.synth.preset.settingsTree["hammervol"]), 0.0);
    EXPECT_TRUE (pumpMessagesUntil ([&p] { return static_cast<double> (p.synth.preset.settingsTree["hammervol"]) == -40.0; }));
    EXPECT_NEAR (playbackGain (p, "hammers"), 0.01f, 1e-6f);
}
