/*
 * Drives one processor from three threads at once: an audio thread that renders blocks of short
 * notes, a host thread that round-trips the state through StateBlock and sets every parameter, and
 * the test's own thread, which keeps pumping messages. The threads share only atomics and the
 * processor. The host finishes first, then audio is stopped, then messages are pumped once more,
 * so the engine's settings tree can be compared with each parameter's final value.
 */
#include "processor_rig.h"
#include "plugin/StateBlock.h"

#include <atomic>
#include <thread>

using namespace processor_rig;

// A host that calls the state operations and moves parameters on a thread of its own (as JUCE's
// VST3 wrapper on Linux does when no host run loop is attached) while audio renders and the
// message thread runs the start-up load and the binding updates.
TEST_F (ProcessorTest, HostThreadSavesRestoresAndAutomatesWhileAudioRenders)
{
    installStandardSets();
    OrvelloAudioProcessor p;
    p.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, hostRounds { 0 };
    std::atomic<bool> finiteOutput { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        int n = 0;
        while (! stop)
        {
            juce::MidiBuffer midi;
            // Cycles notes 48 to 71 so successive blocks start different voices; for example,
            // block 25 gives 25 % 24 = 1, which is note 49.
            const int note = 48 + (n % 24);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (90)), 0);
            // A note-off halfway through makes every block both start and release a voice.
            midi.addEvent (juce::MidiMessage::noteOff (1, note), blockSize / 2);
            p.processBlock (buffer, midi);
            // A single non-finite sample in any channel clears the flag, and nothing sets it back.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finiteOutput = false;
            ++n;
            ++blocks;
        }
    });

    std::thread host ([&]
    {
        // Cycled by round % 3, so consecutive restores switch the loaded mapping.
        const char* sets[] = { "A Sine.tolv", "B Sine.tolv", "C Sine.tolv" };
        for (int round = 0; round < 20; ++round)
        {
            juce::MemoryBlock block;
            // Each round reads the current state, edits two properties in the decoded tree and
            // writes it back, so setStateInformation gets a block that differs from the previous
            // one.
            p.getStateInformation (block);
            auto tree = StateBlock::read (block.getData(), static_cast<int> (block.getSize()));
            tree.setProperty ("loadedmapping", sets[round % 3], nullptr);
            // outputvol runs 0, -1 … -9 and then repeats.
            tree.setProperty ("outputvol", -(round % 10), nullptr);
            StateBlock::write (tree, block);
            p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost (static_cast<float> ((round * 7 + parameter->getParameterIndex()) % 11) / 10.0f);
            ++hostRounds;
        }
    });

    // The start-up load and binding updates run on the message thread, so this thread must pump
    // messages while the host runs its 20 rounds, for up to 60 seconds.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return hostRounds.load() == 20; }, 60000));
    host.join();
    // Audio is stopped only after the host has finished, so every state change and parameter move
    // overlaps rendering.
    stop = true;
    audio.join();
    pumpMessages (50);

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finiteOutput.load());
    // Once everything has settled, each parameter's plain value must match the property with the
    // same ID in the engine's settings tree, within 1e-6.
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        EXPECT_NEAR (static_cast<double> (p.synth.preset.settingsTree[ranged->getParameterID()]),
                     ranged->convertFrom0to1 (ranged->getValue()), 1e-6)
            << ranged->getParameterID();
    }
}
