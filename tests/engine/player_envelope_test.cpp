// The player envelope gives the framework ADSR's values sample for sample, by single samples and
// by runs of any length, and a run reports where the sound ends.
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#include "PlayerEnvelope.h"

namespace
{
// One scenario compared against juce::ADSR: the envelope parameters, when the key is released and
// how long each render() run may be.
struct EnvelopeCase
{
    const char* name;
    juce::ADSR::Parameters parameters;
    int noteOffAt;    // samples before the key-up; -1 none
    int runLength;    // samples per render() call
};
} // namespace

TEST (PlayerEnvelope, RunsGiveTheFrameworkValues)
{
    // The cases cover a release during the attack and during the decay, zero-length stages,
    // sustain 0 and a run length of 1.
    const EnvelopeCase cases[] = {
        { "full shape", { 0.01f, 0.02f, 0.5f, 0.03f }, 3000, 64 },
        { "no attack", { 0.0f, 0.01f, 0.3f, 0.01f }, 1000, 7 },
        { "no attack, no decay", { 0.0f, 0.0f, 0.8f, 0.005f }, 500, 256 },
        { "key-up during the attack", { 0.05f, 0.01f, 0.5f, 0.002f }, 700, 33 },
        { "key-up during the decay", { 0.001f, 0.1f, 0.2f, 0.01f }, 2000, 100 },
        { "no release: ends at the key-up", { 0.001f, 0.01f, 0.6f, 0.0f }, 900, 64 },
        { "held", { 0.002f, 0.004f, 0.9f, 0.1f }, -1, 1 },
        { "sustain 0 decays to silence", { 0.0f, 0.01f, 0.0f, 0.01f }, -1, 50 },
    };

    constexpr double rate = 48000.0;
    // 6000 samples at 48 kHz is 125 ms, longer than any case's attack, decay and release together.
    constexpr int total = 6000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ADSR expected;
        expected.setSampleRate (rate);
        expected.setParameters (c.parameters);
        expected.noteOn();

        // One copy is driven only by render() runs and the other only by getNextSample(), so both
        // paths are checked against the same reference values.
        PlayerEnvelope byRuns, bySamples;
        for (auto* e : { &byRuns, &bySamples })
        {
            e->setSampleRate (rate);
            e->setParameters (c.parameters);
            e->noteOn();
        }

        std::vector<float> run ((size_t) c.runLength);
        int done = 0;
        bool endSeen = false;

        while (done < total && ! endSeen)
        {
            // Each run is clipped to the remaining samples and made to end exactly at the key-up.
            // With runLength 64 and noteOffAt 3000, the run starting at 2944 has 56 samples.
            int length = juce::jmin (c.runLength, total - done);
            if (c.noteOffAt > done)
                length = juce::jmin (length, c.noteOffAt - done);

            // The key-up is applied before the run that starts at that sample. When noteOffAt is
            // -1, this branch and the clipping above never take effect.
            if (done == c.noteOffAt)
            {
                expected.noteOff();
                byRuns.noteOff();
                bySamples.noteOff();
            }

            const int sounding = byRuns.render (run.data(), length);
            ASSERT_GE (sounding, 1);
            ASSERT_LE (sounding, length);

            for (int j = 0; j < length; ++j)
            {
                const float value = expected.getNextSample();
                // Exact float equality: the runs must reproduce the framework's arithmetic, not
                // merely approximate it.
                ASSERT_EQ (run[(size_t) j], value) << "sample " << done + j;
                ASSERT_EQ (bySamples.getNextSample(), value) << "sample " << done + j;

                // The run's count ends with the sample after which the envelope is idle.
                if (j == sounding - 1 && sounding < length)
                {
                    ASSERT_FALSE (expected.isActive()) << "sample " << done + j;
                }

                if (j < sounding - 1)
                {
                    ASSERT_TRUE (expected.isActive()) << "sample " << done + j;
                }
            }

            EXPECT_EQ (byRuns.isActive(), expected.isActive());
            // The loop stops after the first run in which the reference envelope has gone idle.
            endSeen = ! expected.isActive();
            done += length;
        }

        EXPECT_EQ (byRuns.getParameters().sustain, c.parameters.sustain);
    }
}
