// Exports through the built bundle: a host rendering offline (faster than real time) at once
// after creating an instance, or after restoring a state, gets the music that it gets after
// waiting for the sample set, whether it renders on a thread of its own while its main thread
// runs messages or on the plug-in's message thread itself.
#include "BundleUnderTest.h"
#include "E2ESupport.h"
#include "Vst3PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace tolvani::host;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr double phraseSeconds = 8.0;

// The largest difference of two renders, in decibels of full scale.
double differenceDecibels (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return juce::Decibels::gainToDecibels (largest, -200.0f);
}

class OfflineE2E : public ::testing::Test
{
protected:
    static inline juce::File workFolder, setsFolder;

    static void SetUpTestSuite()
    {
        workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvani-e2e-offline", "", false);
        setsFolder = workFolder.getChildFile ("sets");
        ASSERT_TRUE (writeTestSets (setsFolder));
    }

    static void TearDownTestSuite() { workFolder.deleteRecursively(); }

    void SetUp() override
    {
        ASSERT_TRUE (moduleFileOf (bundleUnderTest()).existsAsFile()) << bundleUnderTest().getFullPathName();
        handOverSampleFolder (setsFolder);
    }

    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = loadPlugin (bundleUnderTest(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The phrase, played live once the state's (or the start-up) set sounds.
    static juce::AudioBuffer<float> renderAfterTheLoad (const juce::MemoryBlock* state = nullptr)
    {
        auto instance = load();
        if (instance == nullptr)
            return {};
        if (state != nullptr)
            restoreProcessorState (*instance, *state);

        PluginRunner runner (*instance, sampleRate, blockSize);
        EXPECT_TRUE (runner.waitUntilSounding (60, 20.0));
        return runner.render (demoPhrase(), phraseSeconds);
    }

    // The phrase rendered offline at once, on a thread of the host's own while its main thread
    // runs messages.
    static juce::AudioBuffer<float> exportOnRenderThread (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> audio;
        std::atomic<bool> done { false };

        std::thread renderThread ([&]
        {
            instance.setNonRealtime (true);
            PluginRunner runner (instance, sampleRate, blockSize);
            audio = runner.render (demoPhrase(), phraseSeconds);
            done = true;
        });

        while (! runMessageLoopUntil ([&] { return done.load(); }, 1000)) {}
        renderThread.join();
        return audio;
    }

    static juce::MemoryBlock stateNamingSet (const juce::String& relativePath)
    {
        auto instance = load();
        auto xml = settingsXmlOf (saveProcessorState (*instance));
        xml->setAttribute ("loadedmapping", relativePath);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }
};
} // namespace

TEST_F (OfflineE2E, ExportAtOnceAfterCreationOnARenderThread)
{
    const auto reference = renderAfterTheLoad();
    ASSERT_GT (peakLevel (reference, 0, 2205), 1.0e-3f) << "the phrase's first note sounds at once";

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto exported = exportOnRenderThread (*instance);

    EXPECT_LT (differenceDecibels (exported, reference), -100.0);
}

TEST_F (OfflineE2E, ExportAtOnceAfterRestoringAStateOnARenderThread)
{
    const auto state = stateNamingSet ("B Sine.tolv");
    const auto reference = renderAfterTheLoad (&state);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    restoreProcessorState (*instance, state);
    const auto exported = exportOnRenderThread (*instance);

    EXPECT_LT (differenceDecibels (exported, reference), -100.0);
    EXPECT_GT (differenceDecibels (exported, renderAfterTheLoad()), -40.0) << "the restored set sounds, not the start-up one";
}

// With its window open, the plug-in's message thread is the host's main thread; a host that
// renders there blocks every timer and message, so the plug-in does the load's work itself.
TEST_F (OfflineE2E, ExportAtOnceOnTheMessageThread)
{
    const auto reference = renderAfterTheLoad();

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    instance->setNonRealtime (true);
    juce::AudioBuffer<float> exported;
    {
        PluginRunner runner (*instance, sampleRate, blockSize);
        exported = runner.render (demoPhrase(), phraseSeconds);
    }

    EXPECT_LT (differenceDecibels (exported, reference), -100.0);

    editor.reset();
    runMessageLoop (100);
}
