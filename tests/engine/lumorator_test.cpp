/*
 * Tests the Lumorator engine through EngineFixture. The tests cover the construction state,
 * loading of sample sets and settings, and the output volume ramp. They also cover MIDI handling:
 * note-on and note-off triggers per layer, sustain and sostenuto pedals on the reserved voices,
 * voice stealing, the pitch wheel per channel, and "midichannel" changes. Players are identified
 * by their TestSoundPlayer ids and checked through the fixture's event log. ShutOut holds the
 * sample-set lock on a helper thread for its lifetime. A block rendered meanwhile must drop its
 * notes yet still apply its pedal, all-notes-off and pitch-wheel messages before the next block.
 */
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <atomic>
#include <thread>

using namespace enginetest;

namespace
{
// Channels are 1-based, as in the juce::MidiMessage factories.
juce::MidiMessage noteOn (int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage noteOff (int channel, int note)
{
    // Releases with a fixed velocity of 64.
    return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 64);
}

juce::MidiMessage pedal (int channel, bool down)
{
    // Controller 64 is the sustain pedal: 127 presses it, 0 lifts it.
    return juce::MidiMessage::controllerEvent (channel, 64, down ? 127 : 0);
}

/** The ids of the players of the voices that play the note (ordinary voices only), and whether
    each has started. */
struct NotePlayers
{
    // Parallel to started: entry k of each vector describes the same player.
    std::vector<int> ids;
    std::vector<bool> started;
};

// Scans only the ordinary voices, from numReservedVoices up. It collects every player of each
// active voice playing the note, in voice order and then in the order of each voice's players.
NotePlayers playersOfNote (EngineFixture& f, int note)
{
    NotePlayers result;
    for (int i = Lumorator::numReservedVoices; i < f.engine.getNumVoices(); ++i)
    {
        auto& v = f.voice (i);
        if (v.isVoiceActive() && v.getCurrentlyPlayingNote() == note)
            for (const auto& p : v.getPlayers())
            {
                // The static_cast requires every player to be a TestSoundPlayer.
                result.ids.push_back (static_cast<TestSoundPlayer*> (p.get())->id);
                result.started.push_back (p->isStarted());
            }
    }
    return result;
}
/** Holds the engine's sample-set lock on a thread of its own, as a load does, while it lives. */
class ShutOut
{
public:
    // Starts the helper thread and spins until it has taken the lock, so the lock is already held
    // when the constructor returns.
    explicit ShutOut (Lumorator& engineToLock)
        : engine (engineToLock),
          holder ([this]
          {
              const juce::ScopedLock sl (engine.getSampleSetLock());
              locked = true;
              // Keeps the lock until the destructor sets release.
              while (! release)
                  std::this_thread::yield();
          })
    {
        while (! locked)
            std::this_thread::yield();
    }

    ~ShutOut()
    {
        // Once join returns, the helper has left its scope and the lock is free again.
        release = true;
        holder.join();
    }

private:
    Lumorator& engine;
    // Atomics, because the test thread and the helper both read and write them. They are declared
    // before holder, so they are initialised before the thread starts.
    std::atomic<bool> locked { false }, release { false };
    std::thread holder;
};

/** Renders one block with the messages while a load holds the sample-set lock. */
void renderShutOut (EngineFixture& f, const std::vector<juce::MidiMessage>& messages)
{
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent (m, 0);

    // The render happens while the helper holds the lock, and the block is expected to be silent.
    const ShutOut shutOut (f.engine);
    EXPECT_EQ (peak (f.render (midi, 64)), 0.0f);
}
} // namespace

//==============================================================================
TEST (LumoratorConstruction, StartsWithVoicesLayerAndEmptySettings)
{
    TestProcessor processor;
    Lumorator engine (processor);

    // There are 66 voices, and only voices 0 and 1 are reserved.
    ASSERT_EQ (engine.getNumVoices(), 66);
    for (int i = 0; i < 66; ++i)
        EXPECT_EQ (engine.getVoicePoint (i)->isReserved(), i < 2) << i;

    EXPECT_EQ (&engine.processor, &processor);
    EXPECT_EQ (engine.getLoadProgress(), 0.0f);
    EXPECT_FALSE (engine.getMappingTree().isValid());
    EXPECT_EQ (engine.getMonolithFile(), juce::File());
    // A new engine starts with empty settings and preset trees, apart from the default layer.
    EXPECT_EQ (engine.preset.settingsTree.getNumProperties(), 0);
    EXPECT_EQ (engine.preset.presetTree.getNumProperties(), 0);

    ASSERT_EQ (engine.layers.size(), 1);
    ASSERT_EQ (engine.preset.presetTree.getNumChildren(), 1);
    const auto layerTree = engine.preset.presetTree.getChild (0);
    EXPECT_EQ (engine.layers[0]->tree, layerTree);
    EXPECT_EQ (engine.layers[0]->getLayerName(), "Layer 1");
    EXPECT_TRUE (engine.layers[0]->getSounds().empty());

    // The default layer tree holds exactly these properties, in this order.
    const juce::StringArray expectedOrder { "col", "layername", "visible", "trigger", "gain" };
    ASSERT_EQ (layerTree.getNumProperties(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (layerTree.getPropertyName (i).toString(), expectedOrder[i]);

    const auto colour = juce::Colour::fromString (layerTree["col"].toString());
    // The colour is opaque and stored in lowercase.
    EXPECT_EQ (colour.getAlpha(), 0xff);
    EXPECT_EQ (layerTree["col"].toString(), layerTree["col"].toString().toLowerCase());
    EXPECT_EQ (layerTree["trigger"].toString(), "Note On");
    ASSERT_EQ (layerTree.getNumChildren(), 1);
    EXPECT_TRUE (layerTree.getChild (0).hasType ("sounds"));
}

TEST (LumoratorConstruction, NewEngineIsSilent)
{
    EngineFixture f;
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (1, 60), 0);
    // Layer 1 has no sounds, so a note-on starts no voice and leaves the output silent.
    EXPECT_EQ (peak (f.render (midi, 512)), 0.0f);
    EXPECT_EQ (f.numActiveVoices(), 0);
}

//==============================================================================
TEST (LumoratorLoad, ReplacesPresetLayersAndVoices)
{
    EngineFixture f;
    // Three layers, and a relative path that the preset and the settings must record.
    auto description = describeLayers ({ Trigger::noteOn, Trigger::noteOff, Trigger::sustainOn }, "sets/a.tolv");
    // A non-layer child inserted between the first and the second layer.
    description.addChild (juce::ValueTree ("extra"), 1, nullptr);
    const auto monolith = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("a.flac");

    f.engine.loadSampleSet ({ description, monolith });

    // ValueTree's == compares identity, so the engine keeps the caller's own tree as its mapping
    // tree.
    EXPECT_TRUE (f.engine.getMappingTree() == description) << "the caller's tree itself";
    EXPECT_EQ (f.engine.getMonolithFile(), monolith);
    EXPECT_EQ (f.engine.getNumVoices(), 66);
    EXPECT_TRUE (f.engine.getVoicePoint (0)->isReserved() && f.engine.getVoicePoint (1)->isReserved());

    const auto& presetTree = f.engine.preset.presetTree;
    EXPECT_EQ (presetTree["name"].toString(), "test");
    EXPECT_EQ (presetTree["relativepath"].toString(), "sets/a.tolv");
    // Three layers plus "extra". The preset keeps the description's child order, so "extra" stays
    // at index 1.
    ASSERT_EQ (presetTree.getNumChildren(), 4);
    EXPECT_TRUE (presetTree.getChild (1).hasType ("extra"));
    EXPECT_FALSE (presetTree.getChild (0) == description.getChild (0)) << "copies, not the description's trees";
    EXPECT_FALSE (description.getChild (0).hasProperty ("visible")) << "the description stays unchanged";

    ASSERT_EQ (f.engine.layers.size(), 3);
    EXPECT_EQ (f.engine.layers[0]->tree, presetTree.getChild (0));
    // Layer 1 maps to child 2, because "extra" sits at index 1.
    EXPECT_EQ (f.engine.layers[1]->tree, presetTree.getChild (2));
    EXPECT_EQ (f.engine.layers[2]->getLayerTrigger(), Trigger::sustainOn);
    // The relative path of the description is copied into the settings.
    EXPECT_EQ (f.engine.preset.settingsTree["loadedmapping"].toString(), "sets/a.tolv");
}

TEST (LumoratorLoad, DescriptionsWithoutLayersGetLayerOne)
{
    struct Case
    {
        const char* name;
        juce::ValueTree description;
        int expectedChildren;
    };

    juce::ValueTree noLayers ("sampleset");
    noLayers.setProperty ("name", "bare", nullptr);
    noLayers.appendChild (juce::ValueTree ("extra"), nullptr);

    // Non-layer children are kept and Layer 1 is added after them. The bare set ends as "extra"
    // then Layer 1, while the invalid tree gives only Layer 1.
    for (const auto& c : { Case { "no layer children", noLayers, 2 }, Case { "invalid tree", juce::ValueTree(), 1 } })
    {
        SCOPED_TRACE (c.name);
        EngineFixture f;
        const juce::File monolith ("/nonexistent/set.flac");
        f.engine.loadSampleSet ({ c.description, monolith });

        EXPECT_EQ (f.engine.getMonolithFile(), monolith);
        ASSERT_EQ (f.engine.layers.size(), 1);
        EXPECT_EQ (f.engine.layers[0]->getLayerName(), "Layer 1");
        EXPECT_EQ (f.engine.preset.presetTree.getNumChildren(), c.expectedChildren);
        EXPECT_EQ (f.engine.preset.presetTree.getChild (c.expectedChildren - 1), f.engine.layers[0]->tree);

        const auto& settings = f.engine.preset.settingsTree;
        EXPECT_TRUE (settings.hasProperty ("loadedmapping"));
        // "loadedmapping" is present but void when the description has no relative path.
        EXPECT_TRUE (settings["loadedmapping"].isVoid());
    }
}

TEST (LumoratorLoad, LoadingTheSameSetTwiceRebuildsEverything)
{
    EngineFixture f;
    const auto description = describeLayers ({ Trigger::noteOn });
    f.engine.loadSampleSet ({ description, juce::File() });
    // Holding the old layer keeps it alive, so the new layer cannot reuse its address and the
    // pointer comparison means what it says.
    const SoundLayer::Ptr firstLayer = f.engine.layers[0];
    f.engine.loadSampleSet ({ description, juce::File() });

    EXPECT_NE (f.engine.layers[0].get(), firstLayer.get());
    EXPECT_EQ (f.engine.preset.presetTree.getNumChildren(), 1);
}

TEST (LumoratorLoad, LoadCutsSoundingVoicesAndNotesStartAfresh)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    // The reference-counted pointer keeps the point alive across the reload, so livingPlayers can
    // still be read afterwards.
    const juce::ReferenceCountedObjectPtr<TestSoundPoint> point (&f.addPoint (0));
    f.send (noteOn (1, 60));
    EXPECT_EQ (point->livingPlayers.load(), 1);

    f.loadLayers ({ Trigger::noteOn });
    EXPECT_EQ (point->livingPlayers.load(), 0) << "the old voices and their players are gone";
    // The reload cuts the sounding player once, without tail-off.
    EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 1);
    EXPECT_FALSE (f.log.last (PlayerEvent::stopPlayingNote)->allowTailOff);
    EXPECT_EQ (f.numActiveVoices(), 0);
}

//==============================================================================
TEST (LumoratorSettings, LoadSettingsReplacesPropertiesAndAlwaysHoldsGlobalADSR)
{
    EngineFixture f;
    auto& settings = f.engine.preset.settingsTree;
    settings.setProperty ("velsens", 0.3, nullptr);
    settings.setProperty ("loadedmapping", "x.tolv", nullptr);

    juce::ValueTree given ("settings");
    given.setProperty ("outputvol", -12.0, nullptr);
    given.setProperty ("globalADSR", "yes", nullptr);
    // loadSettings replaces the whole property set. Properties missing from the given tree are
    // removed and read their defaults afterwards.
    f.engine.loadSettings (given);

    EXPECT_FALSE (settings.hasProperty ("velsens"));
    EXPECT_FALSE (settings.hasProperty ("loadedmapping"));
    EXPECT_EQ (f.engine.preset.velSens.get(), 1.0f) << "removed property reads its default";
    EXPECT_EQ (f.engine.preset.outputVol.get(), -12.0f);
    EXPECT_EQ (settings["globalADSR"].toString(), "yes");

    // An empty settings tree leaves only globalADSR, with a void value.
    f.engine.loadSettings (juce::ValueTree ("settings"));
    EXPECT_EQ (settings.getNumProperties(), 1);
    EXPECT_TRUE (settings.hasProperty ("globalADSR"));
    EXPECT_TRUE (settings["globalADSR"].isVoid());

    settings.setProperty ("toneshift", 3, nullptr);
    // An invalid tree gives the same result as an empty one and drops "toneshift".
    f.engine.loadSettings (juce::ValueTree());
    EXPECT_EQ (settings.getNumProperties(), 1);
    EXPECT_TRUE (settings["globalADSR"].isVoid());
}

//==============================================================================
namespace
{
/** Runs a buffer of ones through the engine's output stage and returns the gains applied. */
std::vector<float> outputGains (Lumorator& engine, int numSamples)
{
    // A buffer of ones comes back holding the gain applied at each sample.
    juce::AudioBuffer<float> buffer (1, numSamples);
    std::fill (buffer.getWritePointer (0), buffer.getWritePointer (0) + numSamples, 1.0f);
    engine.renderNextBlock (buffer, {}, 0, numSamples);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
}

float toDecibels (float gain)
{
    // Gain 0 gives minus infinity.
    return 20.0f * std::log10 (gain);
}
} // namespace

TEST (LumoratorOutputVolume, RampsOverTwoThousandSamples)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        EngineFixture f (rate);
        f.engine.preset.settingsTree.setProperty ("outputvol", -20.0, nullptr);
        const auto gains = outputGains (f.engine, 2100);

        // The ramp is linear in decibels over 2000 samples at both rates. Sample i sits at -20 *
        // (i + 1) / 2000 dB, so sample 999 is at -10 dB.
        for (int i = 0; i < 1999; ++i)
            ASSERT_NEAR (toDecibels (gains[(size_t) i]), -20.0f * (float) (i + 1) / 2000.0f, 1.0e-3f) << i;

        EXPECT_EQ (gains[1999], Lumorator::decibelsToGain (-20.0f)) << "sample 2000 is the first at the target";
        EXPECT_EQ (gains[2099], Lumorator::decibelsToGain (-20.0f));
    }
}

TEST (LumoratorOutputVolume, ChangeInMidRampRestartsFromTheValueReached)
{
    EngineFixture f;
    f.engine.preset.settingsTree.setProperty ("outputvol", -20.0, nullptr);
    // 1000 samples into the ramp to -20 dB, the gain has reached -10 dB.
    outputGains (f.engine, 1000);   // at -10 dB now
    f.engine.preset.settingsTree.setProperty ("outputvol", -40.0, nullptr);
    const auto gains = outputGains (f.engine, 2000);

    // The new ramp starts from -10 dB and moves 30 dB over 2000 samples, 0.015 dB per sample. So
    // sample 0 is at -10.015 dB, sample 999 at -25 dB and sample 1999 at -40 dB.
    EXPECT_NEAR (toDecibels (gains[0]), -10.0f - 30.0f / 2000.0f, 1.0e-3f);
    EXPECT_NEAR (toDecibels (gains[999]), -25.0f, 1.0e-3f);
    EXPECT_NEAR (toDecibels (gains[1999]), -40.0f, 1.0e-4f);
}

TEST (LumoratorOutputVolume, ZeroDecibelsLeavesSamplesBitIdenticalAndClearBuffersClear)
{
    EngineFixture f;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> original (buffer);
    f.engine.renderNextBlock (buffer, {}, 0, 256);
    // At 0 dB the samples must stay bit-identical, which is why memcmp is used and not a
    // tolerance.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 256 * sizeof (float)), 0);

    f.engine.preset.settingsTree.setProperty ("outputvol", -30.0, nullptr);
    juce::AudioBuffer<float> silent (2, 256);
    silent.clear();
    f.engine.renderNextBlock (silent, {}, 0, 256);
    // A buffer already flagged as cleared keeps that flag even while a volume ramp is pending.
    EXPECT_TRUE (silent.hasBeenCleared());
}

TEST (LumoratorOutputVolume, NothingNonFiniteLeavesTheEngine)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    // The point gets a quiet NaN where the other tests pass its level.
    f.addPoint (0, 60, 100, std::numeric_limits<float>::quiet_NaN());

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (1, 60), 0);
    const auto buffer = f.render (midi, 256);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

TEST (LumoratorOutputVolume, DoubleBuffersRenderToo)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0, 60, 100, 0.5f);

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (1, 60), 0);
    // The same rendering path must work with a double-precision buffer.
    juce::AudioBuffer<double> buffer (2, 128);
    buffer.clear();
    f.engine.renderNextBlock (buffer, midi, 0, 128);
    EXPECT_NEAR (buffer.getSample (1, 100), 0.5, 1.0e-6);
}

//==============================================================================
TEST (LumoratorNotes, NoteOnSoundsAndVelocityZeroReleasesIt)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0, 60, 100, 0.5f);

    juce::MidiBuffer midi;
    // The note starts at sample 100 of the block: silence before it, the point's 0.5 level from
    // that sample on, on both channels.
    midi.addEvent (noteOn (1, 60), 100);
    const auto block = f.render (midi, 512);
    EXPECT_EQ (peak (block, 0, 100), 0.0f);
    EXPECT_NEAR (block.getSample (0, 100), 0.5f, 1.0e-6f);
    EXPECT_NEAR (block.getSample (1, 511), 0.5f, 1.0e-6f);

    // A note-on with velocity 0 acts as a note-off and stops the player with tail-off.
    f.send (noteOn (1, 60, 0));
    EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 1);
    EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote)->allowTailOff);
    f.render (64);
    EXPECT_EQ (f.numActiveVoices(), 0) << "release 0 ends the note at once";
}

// At key-up and pedal-up each player does what its layer's trigger says.
TEST (LumoratorNotes, KeyUpAndPedalUpFollowTheTriggers)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn, Trigger::noteOff, Trigger::noteOffNoSustain });
    for (int layer = 0; layer < 3; ++layer)
        f.addPoint (layer).tree.setProperty ("release", 0.5, nullptr);

    // Without the pedal: release, and both note-off sounds start.
    f.send (noteOn (1, 60));
    auto players = playersOfNote (f, 60);
    ASSERT_EQ (players.ids.size(), 3u);
    // Only the note-on layer's player starts; the two note-off players wait for the key-up.
    EXPECT_EQ (players.started, (std::vector<bool> { true, false, false }));

    f.send (noteOff (1, 60));
    EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[0])->allowTailOff);
    // Without the pedal, the key-up fires the note-off trigger of both note-off players.
    EXPECT_EQ (f.log.count (PlayerEvent::noteOffTrigger), 2);

    // Under the pedal: nothing at key-up; at pedal-up the note-on player is released, the
    // "Note Off" player sounds and the "Note Off (No Sustain)" player is cut unheard.
    f.send (pedal (1, true));
    f.send (noteOn (1, 62));
    players = playersOfNote (f, 62);
    ASSERT_EQ (players.ids.size(), 3u);
    // Clears the log, so the key-up check below sees only the events that follow.
    f.log.events.clear();

    f.send (noteOff (1, 62));
    EXPECT_TRUE (f.log.events.empty());

    f.send (pedal (1, false));
    EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[0])->allowTailOff);
    EXPECT_EQ (f.log.count (PlayerEvent::noteOffTrigger, players.ids[1]), 1);
    EXPECT_EQ (f.log.count (PlayerEvent::noteOffTrigger, players.ids[2]), 0);
    EXPECT_FALSE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[2])->allowTailOff);
    EXPECT_EQ (f.log.count (PlayerEvent::destroyed, players.ids[2]), 1) << "finished at once, unheard";
}

TEST (LumoratorNotes, PedalLayersPlayOnTheReservedVoices)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::sustainOn, Trigger::sustainOff, Trigger::noteOn });
    f.addPoint (0, 10);
    f.addPoint (0, 11);
    f.addPoint (1, 20);
    f.addPoint (2, 60);

    f.send (noteOn (1, 60));
    EXPECT_FALSE (f.voice (0).isVoiceActive() || f.voice (1).isVoiceActive()) << "notes never take reserved voices";

    f.send (pedal (1, true));
    EXPECT_EQ (f.voice (0).getPlayers().size(), 2) << "every point of the layer, on voice 0";
    // The pedal voice plays every point of the sustain-on layer on note 0 and on the pedal's
    // channel.
    EXPECT_EQ (f.voice (0).getCurrentlyPlayingNote(), 0);
    EXPECT_EQ (f.voice (0).getCurrentlyPlayingChannel(), 1);
    EXPECT_FALSE (f.voice (1).isVoiceActive());

    f.send (pedal (1, false));
    // Pedal-up starts the sustain-off layer on the second reserved voice.
    EXPECT_EQ (f.voice (1).getPlayers().size(), 1);
    EXPECT_EQ (f.voice (0).getPlayers().size(), 2) << "the Sustain On sound plays on";

    f.send (pedal (1, true));
    EXPECT_TRUE (static_cast<TestSoundPlayer*> (f.voice (1).getPlayers()[0])->isHardStopped())
        << "pedal-down cuts Sustain Off";
}

TEST (LumoratorNotes, RepeatedPedalChangesCountOnce)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::sustainOn, Trigger::sustainOff });
    auto& on = f.addPoint (0);
    auto& off = f.addPoint (1);

    // Values of 127 and 100 both count as pedal-down. The second one changes nothing, so only one
    // sustain-on player is ever created.
    f.send (juce::MidiMessage::controllerEvent (1, 64, 127));
    f.send (juce::MidiMessage::controllerEvent (1, 64, 100));
    EXPECT_EQ (on.nextPlayerId.load(), 1);

    // Likewise, a repeated pedal-up starts the sustain-off sound only once.
    f.send (juce::MidiMessage::controllerEvent (1, 64, 0));
    f.send (juce::MidiMessage::controllerEvent (1, 64, 0));
    EXPECT_EQ (off.nextPlayerId.load(), 1);
}

// When every ordinary voice is busy, a new note steals one: its players are cut with the declick
// and fall silent within the declick time.
TEST (LumoratorNotes, StealingCutsWithinTheDeclickTime)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0, 60, 100, 0.01f);

    juce::MidiBuffer midi;
    // 64 notes fill the ordinary voices 2 to 65 and leave the reserved voices free.
    for (int i = 0; i < 64; ++i)
        midi.addEvent (noteOn (1, 30 + i), 0);
    f.render (midi, 64);
    ASSERT_EQ (f.numActiveVoices(), 64);
    EXPECT_FALSE (f.voice (0).isVoiceActive() || f.voice (1).isVoiceActive());

    // Voices 2 (note 30, the lowest) and 65 (note 93, the highest) are protected; voice 3 is oldest.
    auto* victim = static_cast<TestSoundPlayer*> (f.voice (3).getPlayers()[0]);
    const int victimId = victim->id;
    f.send (noteOn (1, 100), 1);

    EXPECT_FALSE (f.log.last (PlayerEvent::stopPlayingNote, victimId)->allowTailOff);
    EXPECT_EQ (f.voice (3).getCurrentlyPlayingNote(), 100);
    // The stolen voice holds the fading old player and the new player together.
    EXPECT_EQ (f.voice (3).getPlayers().size(), 2) << "the cut player fades while the new one starts";

    // The declick time converted to samples at 44.1 kHz and rounded up. One extra sample lets the
    // fade finish, after which the old player is destroyed.
    const int declickSamples = (int) std::ceil (SoundPlayer::declickSeconds * 44100.0);
    f.render (declickSamples + 1);
    EXPECT_EQ (f.voice (3).getPlayers().size(), 1);
    EXPECT_EQ (f.log.count (PlayerEvent::destroyed, victimId), 1);
}

TEST (LumoratorNotes, PitchWheelIsKeptPerChannel)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0);

    f.send (noteOn (1, 60));
    f.send (noteOn (2, 62));
    auto* voiceOn1 = f.firstSoundingVoice();
    // The first note took voice 2, so the second takes voice 3.
    auto* voiceOn2 = &f.voice (3);
    ASSERT_EQ (voiceOn2->getCurrentlyPlayingChannel(), 2);

    f.send (juce::MidiMessage::pitchWheel (2, 10000));
    EXPECT_EQ (voiceOn2->getPitchWheel(), 10000);
    // The wheel move on channel 2 reaches only that channel's voice; 8192 is the centre.
    EXPECT_EQ (voiceOn1->getPitchWheel(), 8192);

    f.send (noteOn (2, 64));
    // A new note starts from its channel's last wheel value: 10000 on channel 2, and the centre on
    // channel 3, whose wheel never moved.
    EXPECT_EQ (f.voice (4).getPitchWheel(), 10000);
    f.send (noteOn (3, 65));
    EXPECT_EQ (f.voice (5).getPitchWheel(), 8192);
}

// All-notes-off on one channel clears every channel's pedal bit but stops only its own voices;
// a later pedal-up on another channel still releases the voices that its pedal held, without
// starting the "Sustain Off" sound.
TEST (LumoratorNotes, PedalUpAfterAllNotesOffOnAnotherChannelReleasesHeldVoices)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn, Trigger::sustainOff });
    auto& note = f.addPoint (0);
    note.tree.setProperty ("release", 0.5, nullptr);
    auto& sustainOff = f.addPoint (1);

    f.send (pedal (2, true));
    f.send (noteOn (2, 60));
    f.send (noteOff (2, 60));
    auto* held = f.firstSoundingVoice();
    ASSERT_NE (held, nullptr);
    ASSERT_TRUE (held->isSustainPedalDown());

    // All-notes-off on channel 1 clears every channel's pedal bit, yet stops no voice on channel
    // 2.
    f.send (juce::MidiMessage::allNotesOff (1));
    EXPECT_TRUE (f.engine.getSustainPedalsDown().isZero());
    EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 0) << "channel 2 keeps sounding";

    f.send (pedal (2, false));
    EXPECT_FALSE (held->isSustainPedalDown());
    ASSERT_NE (f.log.last (PlayerEvent::stopPlayingNote), nullptr);
    EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote)->allowTailOff);
    // The sustain-off point never created a player.
    EXPECT_EQ (sustainOff.nextPlayerId.load(), 0) << "no Sustain Off sound for a pedal already up";

    f.render (44100);
    EXPECT_EQ (f.numActiveVoices(), 0);
}

// The sostenuto pedal holds the notes that sound when it goes down; at its release a note whose
// key is up is released, one whose key is still down is released at its key-up.
TEST (LumoratorNotes, SostenutoReleaseEndsTheNotesItHeld)
{
    for (bool keyDownAtPedalUp : { false, true })
    {
        SCOPED_TRACE (keyDownAtPedalUp ? "key down at pedal-up" : "key up at pedal-up");
        EngineFixture f;
        f.loadLayers ({ Trigger::noteOn });
        f.addPoint (0);

        f.send (noteOn (1, 60));
        // Controller 66 is the sostenuto pedal; it goes down while note 60 sounds.
        f.send (juce::MidiMessage::controllerEvent (1, 66, 127));
        if (! keyDownAtPedalUp)
            f.send (noteOff (1, 60));
        EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 0) << "held by the pedal";

        f.send (juce::MidiMessage::controllerEvent (1, 66, 0));
        // If the key is already up, the pedal-up releases the note. If the key is still down,
        // nothing ends until its key-up.
        EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), keyDownAtPedalUp ? 0 : 1);

        if (keyDownAtPedalUp)
            f.send (noteOff (1, 60));

        ASSERT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 1);
        EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote)->allowTailOff);
    }
}

TEST (LumoratorNotes, AllNotesOffAlsoClearsHeldKeysOnlyForControllerOneTwentyThree)
{
    for (int controller : { 120, 123 })
    {
        EngineFixture f;
        f.loadLayers ({ Trigger::noteOn });
        f.addPoint (0);
        f.send (noteOn (3, 60));
        f.send (juce::MidiMessage::controllerEvent (3, controller, 0));

        // Controller 123 also clears the key from the keyboard state, and 120 leaves it down. Both
        // cut the player without tail-off.
        EXPECT_EQ (f.engine.getKeyboardState().isNoteOn (3, 60), controller == 120);
        EXPECT_FALSE (f.log.last (PlayerEvent::stopPlayingNote)->allowTailOff);
    }
}

//==============================================================================
// A block that a load shuts out drops its notes and starts no sound, but its pedal changes and
// all-notes-off still reach the pedal state before the next block: the notes that the pedal held
// end, later notes do not hang on, and the next pedal-down counts.
TEST (LumoratorNotes, PedalChangesOfAShutOutBlockAreKept)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        bool heldNoteGetsItsTail;
    };

    // Only the pedal-up gives the held note its tail; both all-off messages cut it.
    const Case cases[] = {
        { "sustain pedal up", pedal (1, false), true },
        { "all notes off", juce::MidiMessage::allNotesOff (1), false },
        { "all sound off", juce::MidiMessage::allSoundOff (1), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f;
        f.loadLayers ({ Trigger::noteOn, Trigger::sustainOn, Trigger::sustainOff });
        auto& note = f.addPoint (0);
        note.tree.setProperty ("release", 0.5, nullptr);
        auto& sustainOn = f.addPoint (1);
        auto& sustainOff = f.addPoint (2);

        f.send (pedal (1, true));
        f.send (noteOn (1, 60));
        f.send (noteOff (1, 60));
        const auto held = playersOfNote (f, 60);
        ASSERT_EQ (held.ids.size(), 1u);

        // The message and a note-on arrive in the same shut-out block.
        renderShutOut (f, { c.message, noteOn (1, 64) });
        // The only player ever created for the note point is the one from note 60.
        EXPECT_EQ (note.nextPlayerId.load(), 1) << "the note-on stays dropped";
        EXPECT_EQ (sustainOff.nextPlayerId.load(), 0) << "no pedal sound starts";

        // The next block applies the kept pedal state and ends the held note.
        f.render (64);
        EXPECT_TRUE (f.engine.getSustainPedalsDown().isZero());
        ASSERT_NE (f.log.last (PlayerEvent::stopPlayingNote, held.ids[0]), nullptr) << "the held note ends";
        EXPECT_EQ (f.log.last (PlayerEvent::stopPlayingNote, held.ids[0])->allowTailOff, c.heldNoteGetsItsTail);

        f.send (noteOn (1, 62));
        const auto later = playersOfNote (f, 62);
        ASSERT_EQ (later.ids.size(), 1u);
        f.send (noteOff (1, 62));
        EXPECT_NE (f.log.last (PlayerEvent::stopPlayingNote, later.ids[0]), nullptr) << "a later note does not hang on";

        f.send (pedal (1, true));
        // Two sustain-on players: the first pedal-down and this one. The pedal was therefore taken
        // to be up in between.
        EXPECT_EQ (sustainOn.nextPlayerId.load(), 2) << "the next pedal-down counts";
    }
}

// A pitch-wheel move in a shut-out block is where the notes after the load start.
TEST (LumoratorNotes, PitchWheelOfAShutOutBlockIsKept)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0);

    // Sets channel 2 to 12000 before the lock, so the shut-out block's reset to 8192 can be seen.
    f.send (juce::MidiMessage::pitchWheel (2, 12000));
    renderShutOut (f, { juce::MidiMessage::pitchWheel (2, 8192), juce::MidiMessage::pitchWheel (3, 300) });
    f.render (64);

    f.send (noteOn (2, 60));
    EXPECT_EQ (f.firstSoundingVoice()->getPitchWheel(), 8192);
    f.send (noteOn (3, 62));
    // Voice 3, because the note on channel 2 took voice 2.
    EXPECT_EQ (f.voice (3).getPitchWheel(), 300);
}

// A pedal-down in a shut-out block holds the notes that follow, without the "Sustain On" sound;
// its pedal-up then ends them and starts the "Sustain Off" sound.
TEST (LumoratorNotes, PedalDownOfAShutOutBlockHoldsLaterNotes)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn, Trigger::sustainOn, Trigger::sustainOff });
    f.addPoint (0);
    auto& sustainOn = f.addPoint (1);
    auto& sustainOff = f.addPoint (2);

    // The pedal-down happens in a shut-out block, so no sustain-on sound starts, yet the pedal is
    // down from then on.
    renderShutOut (f, { pedal (1, true) });
    f.send (noteOn (1, 60));
    EXPECT_EQ (sustainOn.nextPlayerId.load(), 0);

    f.send (noteOff (1, 60));
    EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 0) << "held by the pedal";

    f.send (pedal (1, false));
    EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 1);
    // The pedal-up ends the held note and starts one sustain-off player.
    EXPECT_EQ (sustainOff.nextPlayerId.load(), 1);
}

// A sostenuto release in a shut-out block ends the notes that the sostenuto pedal held.
TEST (LumoratorNotes, SostenutoReleaseOfAShutOutBlockIsKept)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn });
    f.addPoint (0);

    f.send (noteOn (1, 60));
    f.send (juce::MidiMessage::controllerEvent (1, 66, 127));
    f.send (noteOff (1, 60));
    ASSERT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 0);

    // The sostenuto release happens while the lock is held, and the held note ends with tail-off
    // in the next block.
    renderShutOut (f, { juce::MidiMessage::controllerEvent (1, 66, 0) });
    f.render (64);
    ASSERT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 1);
    EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote)->allowTailOff);
}

// After "midichannel" changes while a key or the pedal is held, the key-up or pedal-up on the
// channel now excluded still ends what it started, and starts nothing there: the note-off sound
// is cancelled unheard and no "Sustain Off" sound starts. New notes and pedal-downs there stay
// ignored.
TEST (LumoratorNotes, KeyUpAndPedalUpEndTheirNotesAfterAChannelChange)
{
    for (bool underThePedal : { false, true })
    {
        SCOPED_TRACE (underThePedal ? "pedal-up" : "key-up");
        EngineFixture f;
        f.loadLayers ({ Trigger::noteOn, Trigger::noteOff, Trigger::sustainOff });
        auto& note = f.addPoint (0);
        note.tree.setProperty ("release", 0.5, nullptr);
        f.addPoint (1);
        auto& sustainOff = f.addPoint (2);
        auto& settings = f.engine.preset.settingsTree;

        if (underThePedal)
            f.send (pedal (1, true));
        f.send (noteOn (1, 60));
        const auto players = playersOfNote (f, 60);
        ASSERT_EQ (players.ids.size(), 2u);

        // "midichannel" is set to 2 while the note sounds on channel 1, which channel 1 is now
        // excluded.
        settings.setProperty ("midichannel", 2, nullptr);
        f.send (noteOff (1, 60));
        if (underThePedal)
        {
            EXPECT_EQ (f.log.count (PlayerEvent::stopPlayingNote), 0) << "held by the pedal";
            f.send (pedal (1, false));
            EXPECT_TRUE (f.engine.getSustainPedalsDown().isZero());
        }

        ASSERT_NE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[0]), nullptr);
        EXPECT_TRUE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[0])->allowTailOff);
        // The note-off player's sound is cancelled: its trigger never fires and it is cut without
        // tail-off.
        EXPECT_EQ (f.log.count (PlayerEvent::noteOffTrigger), 0);
        ASSERT_NE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[1]), nullptr);
        EXPECT_FALSE (f.log.last (PlayerEvent::stopPlayingNote, players.ids[1])->allowTailOff);
        // No sustain-off sound starts on the excluded channel.
        EXPECT_EQ (sustainOff.nextPlayerId.load(), 0);

        f.render (44100);
        EXPECT_EQ (f.numActiveVoices(), 0);

        // A new pedal-down and note-on on channel 1 are ignored: the pedal bits stay clear and the
        // note point gets no second player.
        f.send (pedal (1, true));
        f.send (noteOn (1, 64));
        EXPECT_TRUE (f.engine.getSustainPedalsDown().isZero());
        EXPECT_EQ (note.nextPlayerId.load(), 1);
    }
}
