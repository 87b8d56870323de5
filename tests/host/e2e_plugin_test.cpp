// End-to-end tests: the built bundle, loaded through JUCE's VST3 hosting as a host loads it.
#include "BundleUnderTest.h"
#include "E2ESupport.h"
#include "Vst3PluginHost.h"

#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace tolvani::host;

namespace
{
// The rate every instance is prepared and rendered at. The sample counts below are seconds times
// this rate: 0.05 s is 2205 samples, 0.1 s is 4410 and 0.4 s is 17640.
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

double pitchOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// Linear search over the instance's parameter list, comparing names cut to 128 characters. The
// first match wins, and a name that is not found yields nullptr.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (128) == name)
            return p;
    return nullptr;
}

// A single note on MIDI channel 1: note-on at time zero and note-off after `length`. Velocity 100
// unless told otherwise.
juce::MidiMessageSequence oneNote (int note, double length, int velocity = 100)
{
    juce::MidiMessageSequence events;
    events.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (velocity)), 0.0);
    events.addEvent (juce::MidiMessage::noteOff (1, note), length);
    return events;
}

// The frequency of a note held for half a second, measured after its first 50 ms; the release
// dies away before the call returns.
double soundingPitch (PluginRunner& runner, int note)
{
    // Renders 0.8 s so the release after the 0.5 s note-off has ended before the next call. The
    // measured stretch starts at sample 2205 and stays inside the held part of the note.
    const auto audio = runner.render (oneNote (note, 0.5), 0.8);
    return zeroCrossingFrequency (audio, sampleRate, static_cast<int> (0.05 * sampleRate), static_cast<int> (0.4 * sampleRate));
}

// The level of a note held for 0.4 s, after its first 0.1 s; the release dies away before the
// call returns.
float noteLevel (PluginRunner& runner, int note)
{
    // RMS from 0.1 s on, past the attack and still inside the 0.4 s hold. Like soundingPitch, it
    // renders enough extra time for the release to end.
    const auto audio = runner.render (oneNote (note, 0.4), 0.7);
    return rmsLevel (audio, static_cast<int> (0.1 * sampleRate), static_cast<int> (0.3 * sampleRate));
}

// A host parameter change reaches the plug-in with the next block; the plug-in's message thread
// then writes the engine's settings. Rendering offline runs far ahead of that thread, so wait
// for it: a save runs there after every message posted before it.
void changeParameter (PluginRunner& runner, juce::AudioPluginInstance& instance,
                      juce::AudioProcessorParameter& parameter, float normalised)
{
    // The host-side change; the plug-in only sees it when the next block is processed, which is
    // why silence is rendered right after.
    parameter.setValueNotifyingHost (normalised);
    runner.renderSilence (0.05);
    juce::MemoryBlock state;
    // The saved block is thrown away: the save is asked for only to wait until the message thread
    // has handled what was queued before it.
    instance.getStateInformation (state);
    // More silent blocks after the settings are written, so the caller's next render starts with
    // the engine already on the new values.
    runner.renderSilence (0.1);
}

// An unreadable state gives an empty tree. Lookups then return a void var whose text is empty, and
// hasProperty is false, instead of the helper failing.
juce::ValueTree settingsOf (const juce::MemoryBlock& processorState)
{
    auto xml = settingsXmlOf (processorState);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Builds a raw block in the framing the restore tests probe: four magic bytes, a 32-bit length,
// the text and one trailing zero byte that the length does not count. lengthAdjust moves the
// stored length away from the true one. For the 25-byte text `<settings velsens="0.5"/>`, −25
// stores 0, −125 stores −100 and +5000 stores 5025.
juce::MemoryBlock stateBlock (const std::string& text, int lengthAdjust = 0)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (text.size()) + lengthAdjust);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The samples of channel 0 of a FLAC file, as integers. libFLAC directly: JUCE's reader shifts
// negative values left, which the sanitizers stop.
std::vector<int> decodeFlac (const juce::File& file)
{
    // The vector is passed to libFLAC as client data, so the write callback fills it directly. It
    // stays empty if the decoder cannot be created or the file fails to open, and the caller's
    // frame-count check catches that case.
    std::vector<int> samples;
    auto* decoder = FLAC__stream_decoder_new();
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* out)
    {
        // Keeps only channel 0 and appends every frame's block of samples at the file's integer
        // scale. For 16-bit data these values lie within ±32768.
        static_cast<std::vector<int>*> (out)->insert (static_cast<std::vector<int>*> (out)->end(), buffer[0],
                                                      buffer[0] + frame->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // Decode errors are ignored here. A file that stops short shows up as too few frames in the
    // caller's size check.
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    if (decoder != nullptr
        && FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &samples)
               == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);

    // The decoder is deleted whether or not initialisation succeeded.
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);

    return samples;
}

// Copies a processor state with one settings attribute replaced by the value's text, then
// re-encodes it with JUCE's copyXmlToBinary. The input must hold readable settings XML, because
// the parsed result is used without a check.
juce::MemoryBlock withSetting (const juce::MemoryBlock& processorState, const juce::Identifier& name, const juce::var& value)
{
    auto xml = settingsXmlOf (processorState);
    xml->setAttribute (name, value.toString());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Suite-wide folders are built once and deleted after the last test. setsFolder holds the
// generated sample sets. noSetsFolder holds only an unreadable set file, so a plug-in handed that
// folder finds nothing it can load.
class PluginE2E : public ::testing::Test
{
protected:
    static inline juce::File workFolder, setsFolder, noSetsFolder;

    static void SetUpTestSuite()
    {
        // A fresh, not yet existing name, so leftovers from an earlier run never mix into this
        // one.
        workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvani-e2e", "", false);
        setsFolder = workFolder.getChildFile ("sets");
        noSetsFolder = workFolder.getChildFile ("no-sets");
        noSetsFolder.createDirectory();
        noSetsFolder.getChildFile ("Broken.tolv").replaceWithText ("<not xml");
        ASSERT_TRUE (writeTestSets (setsFolder));
    }

    static void TearDownTestSuite() { workFolder.deleteRecursively(); }

    void SetUp() override
    {
        // Each test first checks that the bundle's module binary exists and prints the bundle path
        // when it does not.
        ASSERT_TRUE (moduleFileOf (bundleUnderTest()).existsAsFile()) << bundleUnderTest().getFullPathName();
    }

    // Uses EXPECT because the helper returns a value; each caller then asserts the pointer itself
    // before using it.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = loadPlugin (bundleUnderTest(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // An instance on the installed sets, prepared, with its start-up set sounding.
    struct Session
    {
        // Declared before the runner, which holds a reference to this instance. Members are
        // destroyed in reverse order, so the runner goes first.
        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<PluginRunner> runner;
    };

    // Order matters: the folder is handed over before loading so the start-up load finds the sets,
    // and the runner is made after the instance. Callers wrap this in ASSERT_NO_FATAL_FAILURE,
    // because an ASSERT in a void helper only returns from the helper.
    void startSounding (Session& session)
    {
        handOverSampleFolder (setsFolder);
        session.instance = load();
        ASSERT_NE (session.instance, nullptr);
        session.runner = std::make_unique<PluginRunner> (*session.instance, sampleRate, blockSize);
        ASSERT_TRUE (session.runner->waitUntilSounding (60, 20.0));
    }
};
}

TEST_F (PluginE2E, ClassInformation)
{
    juce::String error;
    const auto factory = readFactory (bundleUnderTest(), error);
    ASSERT_TRUE (error.isEmpty()) << error;
    // The factory lists the processor class first and the controller class second; both must carry
    // the same identity fields checked below.
    ASSERT_EQ (factory.classes.size(), 2u);
    EXPECT_EQ (factory.classes[0].category, "Audio Module Class");
    EXPECT_EQ (factory.classes[1].category, "Component Controller Class");

    for (const auto& c : factory.classes)
    {
        EXPECT_EQ (c.name, "tolvani piano 2");
        EXPECT_EQ (c.subCategories, "Instrument|Synth");
        EXPECT_EQ (c.version, "2.0");
        EXPECT_EQ (c.sdkVersion, "VST 3.7.2");
        EXPECT_EQ (c.cardinality, 0x7fffffff); // any number of instances
    }
}

// Runs on the folder without usable sets, so no loaded set can change the values. Each of the 21
// host parameters is checked for its name, its automatability, its default text and a current
// value equal to its default.
TEST_F (PluginE2E, ParameterList)
{
    handOverSampleFolder (noSetsFolder);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const juce::StringArray names { "Attack", "Decay", "Sustain", "Release", "Velocity Sensitivity", "Tone Shift",
                                    "Hammer Volume", "Pedal Volume", "Noise Volume", "Note Volume", "Output Volume",
                                    "Detune", "Reverse", "Reverse Length", "Reverse Length Synced", "Midi Channel",
                                    "Pitch Bend Range", "Sample Start", "Voice Compression Forward",
                                    "Voice Compression Reverse", "Loop Tails" };
    const juce::StringArray defaultTexts { "0.0020000", "0.4000000", "0.0000000", "0.1000001", "1.00", "0",
                                           "0.0000000", "0.0000000", "0.0000000", "0.0000000", "0.00", "0",
                                           "off", "1.000", "1/4", "0", "2", "0.00", "0.00", "0.25", "loop tails off" };

    const auto& parameters = instance->getParameters();
    // 21 named parameters, plus Bypass, plus 16 MIDI channels × 130 controller entries = 2102.
    ASSERT_EQ (parameters.size(), 21 + 1 + 16 * 130);

    for (int i = 0; i < names.size(); ++i)
    {
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (128), names[i]);
        EXPECT_TRUE (p->isAutomatable()) << names[i];
        EXPECT_EQ (p->getText (p->getDefaultValue(), 128), defaultTexts[i]) << names[i];
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << names[i];
    }

    EXPECT_EQ (parameters[21]->getName (128), "Bypass");
    EXPECT_EQ (parameters[22]->getName (128), "MIDI CC 0|0");
    // The controller entries run channel by channel as "MIDI CC channel|number", from 0|0 to
    // 15|129.
    EXPECT_EQ (parameters.getLast()->getName (128), "MIDI CC 15|129");
    // Bypass is left out of this loop; every entry from the first MIDI CC on must be hidden from
    // automation.
    for (int i = 22; i < parameters.size(); ++i)
        EXPECT_FALSE (parameters[i]->isAutomatable());
}

TEST_F (PluginE2E, BusLayouts)
{
    handOverSampleFolder (setsFolder);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // An instrument with no input buses and one stereo output named "Output" that takes MIDI.
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->acceptsMidi());

    struct Case { juce::AudioChannelSet set; bool accepted; };
    // Mono and stereo outputs are accepted; quadraphonic and 5.1 are refused.
    for (const auto& c : { Case { juce::AudioChannelSet::mono(), true }, Case { juce::AudioChannelSet::stereo(), true },
                           Case { juce::AudioChannelSet::quadraphonic(), false },
                           Case { juce::AudioChannelSet::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }

    // A mono instance plays.
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // Switched to mono before the runner prepares it, so the whole playback check below runs on
    // one channel.
    ASSERT_TRUE (instance->setBusesLayout (mono));
    PluginRunner runner (*instance, sampleRate, blockSize);
    ASSERT_TRUE (runner.waitUntilSounding (60, 20.0));
    EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (60), pitchOf (60) * 0.01);
}

TEST_F (PluginE2E, StartUpLoadPlaysAPhraseAtTheRightPitch)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE (startSounding (session));
    auto& instance = session.instance;
    auto& runner = *session.runner;

    // "A Sine" sorts first. Points at or above the note come first: notes 52 and 64 repitch its
    // note-60 point, note 46 its note-48 point, which holds the pitch of note 55.
    EXPECT_NEAR (soundingPitch (runner, 64), pitchOf (64), pitchOf (64) * 0.01);
    EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (60), pitchOf (60) * 0.01);
    EXPECT_NEAR (soundingPitch (runner, 52), pitchOf (52), pitchOf (52) * 0.01);
    // The note-48 point holds the pitch of 55, and note 46 lies 2 semitones below that point, so
    // it sounds 55 − 2 = 53.
    EXPECT_NEAR (soundingPitch (runner, 46), pitchOf (53), pitchOf (53) * 0.01);
    // The start-up choice is recorded in the saved settings as the set's file name.
    EXPECT_EQ (settingsOf (saveProcessorState (*instance))["loadedmapping"].toString(), "A Sine.tolv");
}

TEST_F (PluginE2E, HostParameterChangesReachTheSound)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE (startSounding (session));
    auto& instance = session.instance;
    auto& runner = *session.runner;

    const auto loud = noteLevel (runner, 60);
    // Guards the ratio below against a note that makes no sound.
    ASSERT_GT (loud, 1.0e-3f);

    auto* outputVolume = parameterNamed (*instance, "Output Volume");
    ASSERT_NE (outputVolume, nullptr);
    changeParameter (runner, *instance, *outputVolume, 0.0f); // -60 dB
    const auto quiet = noteLevel (runner, 60);
    // The level ratio must be within 1 dB of −60 dB, a gain of about 0.001.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (quiet / loud), -60.0f, 1.0f);
    // Back to unity gain so the pitch measurement below hears the note at full level.
    changeParameter (runner, *instance, *outputVolume, 0.75f); // 0 dB

    auto* toneShift = parameterNamed (*instance, "Tone Shift");
    ASSERT_NE (toneShift, nullptr);
    // The note-48 point holds the pitch of 55; one octave up that is 55 + 12 = 67, the pitch
    // checked next.
    changeParameter (runner, *instance, *toneShift, 0.75f); // +12: note 60 plays the note-48 point (pitch of 55) an octave up
    EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (67), pitchOf (67) * 0.01);

    const auto settings = settingsOf (saveProcessorState (*instance));
    // The settings store engine values, not normalised ones: normalised 0.75 is stored as a tone
    // shift of 12 and an output volume of 0.
    EXPECT_EQ (static_cast<double> (settings["toneshift"]), 12.0);
    EXPECT_EQ (static_cast<double> (settings["outputvol"]), 0.0);
}

TEST_F (PluginE2E, StateRestoredIntoAFreshInstance)
{
    juce::MemoryBlock saved;
    juce::Array<float> values;
    {
        Session session;
        ASSERT_NO_FATAL_FAILURE (startSounding (session));
        auto& first = session.instance;
        auto& runner = *session.runner;

        // These lookups are not null-checked, so these names must exist, as ParameterList
        // confirms.
        changeParameter (runner, *first, *parameterNamed (*first, "Velocity Sensitivity"), 0.5f);
        changeParameter (runner, *first, *parameterNamed (*first, "Loop Tails"), 1.0f);
        // This normalised value is saved as the reverse-length setting 2.0, which is checked
        // against the save below.
        changeParameter (runner, *first, *parameterNamed (*first, "Reverse Length Synced"), 0.625f);

        // Switch the instance to the second set, as a restore does.
        restoreProcessorState (*first, withSetting (saveProcessorState (*first), "loadedmapping", "B Sine.tolv"));
        // The set change is loaded asynchronously, so wait again until note 60 sounds before
        // checking that it now plays the pitch of 67.
        ASSERT_TRUE (runner.waitUntilSounding (60, 20.0));
        EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (67), pitchOf (67) * 0.01);

        saved = saveProcessorState (*first);
        // The 21 host values are recorded before the scope ends and the first instance and its
        // runner are destroyed.
        for (int i = 0; i < 21; ++i)
            values.add (first->getParameters()[i]->getValue());
    }

    const auto settings = settingsOf (saved);
    EXPECT_EQ (settings["loadedmapping"].toString(), "B Sine.tolv");
    EXPECT_EQ (settings["velsens"].toString(), "0.5");
    EXPECT_EQ (settings["reversesamplelengthbpm"].toString(), "2.0");

    auto second = load();
    ASSERT_NE (second, nullptr);
    restoreProcessorState (*second, saved);
    // Each value must already match right after the restore, before the second instance is
    // prepared.
    for (int i = 0; i < 21; ++i)
        EXPECT_FLOAT_EQ (second->getParameters()[i]->getValue(), values[i]) << second->getParameters()[i]->getName (128);

    PluginRunner runner (*second, sampleRate, blockSize);
    ASSERT_TRUE (runner.waitUntilSounding (60, 20.0));
    EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (67), pitchOf (67) * 0.01);

    const auto secondSave = saveProcessorState (*second);
    const auto restored = settingsOf (secondSave);
    // Every property of the first save must come back with the same text. Properties that appear
    // only in the second save are not checked.
    for (int i = 0; i < settings.getNumProperties(); ++i)
        EXPECT_EQ (restored[settings.getPropertyName (i)].toString(), settings[settings.getPropertyName (i)].toString())
            << settings.getPropertyName (i).toString();

    // Saving again after a restore gives the same block, byte for byte.
    auto third = load();
    ASSERT_NE (third, nullptr);
    restoreProcessorState (*third, secondSave);
    // Byte equality shows that save and restore are stable once a save has passed through a
    // restore.
    EXPECT_EQ (saveProcessorState (*third), secondSave);
}

TEST_F (PluginE2E, CraftedStateBlocks)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE (startSounding (session));
    auto& instance = session.instance;
    auto& runner = *session.runner;

    const std::string settings = "<settings velsens=\"0.5\"/>";
    struct Case { const char* what; juce::MemoryBlock block; };
    // Each block here must leave the saved state byte for byte unchanged and Velocity Sensitivity
    // at its default of 1. The eight-byte block has a length field of 5 with no data behind it,
    // and the nested block never closes its elements.
    const Case ignored[] = {
        { "eight bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8) },
        { "wrong magic", [&] { auto b = stateBlock (settings); b[0] = 'X'; return b; }() },
        { "zero length", stateBlock (settings, -static_cast<int> (settings.size())) },
        { "negative length", stateBlock (settings, -100 - static_cast<int> (settings.size())) },
        { "not XML", stateBlock ("velsens=0.5") },
        { "root preset", stateBlock ("<preset velsens=\"0.5\"/>") },
        { "malformed UTF-8", stateBlock ("<settings velsens=\"0.5\" a=\"\xf0\x9f\"/>") },
        { "30000 nested elements", stateBlock ("<settings velsens=\"0.5\">" + juce::String::repeatedString ("<a>", 30000).toStdString()) },
    };

    // One reference save, taken before any of the crafted blocks are applied.
    const auto before = saveProcessorState (*instance);
    for (const auto& c : ignored)
    {
        restoreProcessorState (*instance, c.block);
        EXPECT_EQ (saveProcessorState (*instance), before) << c.what;
        EXPECT_FLOAT_EQ (parameterNamed (*instance, "Velocity Sensitivity")->getValue(), 1.0f) << c.what;
    }

    // These restore even though they break the framing or the usual shape: a capitalised root, a
    // stored length 5000 bytes past the data, and a processing instruction mixed with text.
    const Case accepted[] = {
        { "root in capitals", stateBlock ("<SETTINGS velsens=\"0.5\"/>") },
        { "length past the data", stateBlock ("<settings velsens=\"0.5\"/>", 5000) },
        { "instruction then text", stateBlock ("<settings velsens=\"0.5\"><?x?>b</settings>") },
    };
    for (const auto& c : accepted)
    {
        // Setting the value to 1 first means that a 0.5 afterwards can only come from the case
        // block.
        restoreProcessorState (*instance, stateBlock ("<settings velsens=\"1\"/>"));
        restoreProcessorState (*instance, c.block);
        EXPECT_FLOAT_EQ (parameterNamed (*instance, "Velocity Sensitivity")->getValue(), 0.5f) << c.what;
    }

    // A set that is not installed: nothing is loaded, and the name is kept for the next save.
    restoreProcessorState (*instance, stateBlock ("<settings loadedmapping=\"Gone.tolv\"/>"));
    const auto afterMissing = settingsOf (saveProcessorState (*instance));
    // The set name is kept as given even though no such set is installed.
    EXPECT_EQ (afterMissing["loadedmapping"].toString(), "Gone.tolv");
    EXPECT_EQ (afterMissing["useGlobalADSR"].toString(), "1");
    EXPECT_EQ (afterMissing["pitchbendrange"].toString(), "0.0"); // absent from the restored tree
    // The set that was already loaded keeps playing at note 60's pitch.
    EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (60), pitchOf (60) * 0.01); // the loaded set stays
}

TEST_F (PluginE2E, NoSampleSetInstalled)
{
    handOverSampleFolder (noSetsFolder);
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    PluginRunner runner (*instance, sampleRate, blockSize);
    // Only a short wait, since nothing should ever sound.
    EXPECT_FALSE (runner.waitUntilSounding (60, 1.0));
    // Silence must be exact: a peak of zero, not merely a low one.
    EXPECT_EQ (peakLevel (runner.render (oneNote (60, 0.5), 0.8)), 0.0f);
    // With nothing loaded, the save carries no set name at all, not even an empty one.
    EXPECT_FALSE (settingsOf (saveProcessorState (*instance)).hasProperty ("loadedmapping"));
}

TEST_F (PluginE2E, HostThreadSavesRestoresAndAutomatesWhileAudioRenders)
{
    Session session;
    ASSERT_NO_FATAL_FAILURE (startSounding (session));
    auto& instance = session.instance;
    auto& runner = *session.runner;

    std::atomic<bool> stop { false }, finite { true };
    // The audio thread renders 10 ms notes in 20 ms blocks, cycling through notes 48 to 71. It
    // flags any non-finite sample on channel 0 while the main thread restores and automates.
    std::thread audio ([&]
    {
        for (int n = 0; ! stop; ++n)
        {
            const auto block = runner.render (oneNote (48 + n % 24, 0.01), 0.02);
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (0, i)))
                    finite = false;
        }
    });

    const char* sets[] = { "A Sine.tolv", "B Sine.tolv" };
    auto& parameters = instance->getParameters();
    // Twelve rounds alternating between the two sets. Each round sets the 21 parameters to values
    // in sixths: for example, round 1 gives parameter 0 the value (3 + 0) % 7 / 6 = 0.5.
    for (int round = 0; round < 12; ++round)
    {
        const auto state = saveProcessorState (*instance);
        restoreProcessorState (*instance, withSetting (state, "loadedmapping", sets[round % 2]));
        for (int i = 0; i < 21; ++i)
            parameters[i]->setValueNotifyingHost (static_cast<float> ((round * 3 + i) % 7) / 6.0f);
        // The pause lets audio blocks run between restores.
        juce::Thread::sleep (20);
    }

    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());

    // Once the message thread has caught up, the saved tree holds the host's values.
    changeParameter (runner, *instance, *parameters[0], 0.5f);
    const auto settings = settingsOf (saveProcessorState (*instance));
    // Attack maps normalised values onto 0.002 to 5 s with exponent 1/0.3. For 0.5: 0.5^3.33 ≈
    // 0.0992, and 0.002 + 4.998 × 0.0992 ≈ 0.498 s.
    EXPECT_NEAR (static_cast<double> (settings["attack"]), 0.002 + (5.0 - 0.002) * std::pow (0.5, 1.0 / 0.3), 1e-4);
}

TEST_F (PluginE2E, TheHostProgramRendersAMidiFileToWav)
{
    handOverSampleFolder (setsFolder);
    const auto midiFile = workFolder.getChildFile ("phrase.mid");
    const auto wavFile = workFolder.getChildFile ("phrase.wav");
    juce::MidiMessageSequence phrase;
    phrase.addEvent (juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (100)), 0.0);
    phrase.addEvent (juce::MidiMessage::noteOff (1, 64), 0.6);
    ASSERT_TRUE (writeMidiFile (midiFile, phrase));

    juce::ChildProcess host;
    // TOLVANI_VST3_HOST is the host program's path. It is asked to render the one-note MIDI file
    // through the bundle into a one-second WAV file.
    ASSERT_TRUE (host.start (juce::StringArray { TOLVANI_VST3_HOST, "render", bundleUnderTest().getFullPathName(),
                                                 midiFile.getFullPathName(), wavFile.getFullPathName(), "--seconds", "1" }));
    const auto output = host.readAllProcessOutput();
    // A non-zero exit prints everything the program wrote.
    ASSERT_EQ (host.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains (wavFile.getFullPathName())) << output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, sampleRate);
    EXPECT_EQ (reader->numChannels, 2u);
    // Within 512 samples, two blocks, of the requested one second.
    EXPECT_NEAR (static_cast<double> (reader->lengthInSamples), sampleRate, 512.0);

    juce::AudioBuffer<float> audio (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // Measured from 0.1 s to 0.4 s, inside the 0.6 s note, so the release does not affect the
    // result.
    EXPECT_NEAR (zeroCrossingFrequency (audio, sampleRate, 4410, 17640), pitchOf (64), pitchOf (64) * 0.01);
}

// The host's thread prepares and releases the instance, switching the sample rate, while the
// start-up load rebuilds the engine's voices on the plug-in's message thread; the instance then
// plays.
TEST_F (PluginE2E, HostThreadPreparesWhileTheStartUpLoadRuns)
{
    handOverSampleFolder (setsFolder);

    // Repeated because the timing of the race with the start-up load differs from run to run.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        instance->enableAllBuses();

        // A 400 ms window that spans the start-up load, which runs 100 ms after creation.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 400.0; // the load comes after 100 ms
        for (int n = 0; juce::Time::getMillisecondCounterHiRes() < end; ++n)
        {
            // Alternating between 48 kHz and 44.1 kHz, so each prepare changes the rate.
            instance->prepareToPlay (n % 2 == 0 ? 48000.0 : sampleRate, blockSize);
            instance->releaseResources();
        }

        // The runner prepares the instance a final time at 44.1 kHz, and the pitch check expects
        // this rate.
        PluginRunner runner (*instance, sampleRate, blockSize);
        ASSERT_TRUE (runner.waitUntilSounding (60, 20.0));
        EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (60), pitchOf (60) * 0.01);
    }
}

// A host that saves at once after inserting the instance stores no set name; restored into a
// fresh instance, that state still brings the start-up set, and saves name it from then on. A
// restore that names a set still wins over the start-up choice.
TEST_F (PluginE2E, StateSavedAtOnceAfterCreation)
{
    handOverSampleFolder (setsFolder);
    juce::MemoryBlock early;
    {
        auto first = load();
        ASSERT_NE (first, nullptr);
        // A save taken straight after creation, before the start-up load is expected to run.
        early = saveProcessorState (*first);
    }

    // Creating the instance may take longer than the start-up timer here: the state as it was
    // before the start-up load.
    auto earlyXml = settingsXmlOf (early);
    ASSERT_NE (earlyXml, nullptr);
    // Removes the set name in case the start-up load already happened, so the block matches a save
    // made before it.
    earlyXml->removeAttribute ("loadedmapping");
    // Overwrites `early` with the edited XML, so both cases below start from the same nameless
    // state.
    juce::AudioProcessor::copyXmlToBinary (*earlyXml, early);

    struct Case { const char* what; juce::MemoryBlock block; const char* expectedSet; int soundingNote; };
    const Case cases[] = {
        { "saved at once", early, "A Sine.tolv", 60 },
        { "names the second set", withSetting (early, "loadedmapping", "B Sine.tolv"), "B Sine.tolv", 67 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        restoreProcessorState (*instance, c.block);

        PluginRunner runner (*instance, sampleRate, blockSize);
        ASSERT_TRUE (runner.waitUntilSounding (60, 20.0));
        // Waits past the start-up timer, so a start-up load that was wrongly still pending would
        // have replaced the restored set by now.
        juce::Thread::sleep (300); // the start-up load, had it still been due, has come by now
        EXPECT_NEAR (soundingPitch (runner, 60), pitchOf (c.soundingNote), pitchOf (c.soundingNote) * 0.01);
        // Once restored, a nameless state is saved with the start-up set's name, and a named state
        // keeps its own.
        EXPECT_EQ (settingsOf (saveProcessorState (*instance))["loadedmapping"].toString(), c.expectedSet);
    }
}

// A sine of 2^22 frames (a 16-bit FLAC at 96 kHz) played a semitone up: the output is exact
// linear interpolation of the data to within -100 dB of the signal at every position, to the
// end of the data.
TEST_F (PluginE2E, LongSampleReadsAsExactLinearInterpolation)
{
    const auto folder = workFolder.getChildFile ("long");
    // Writes a separate folder holding only the long sine set, so the start-up load picks it.
    ASSERT_TRUE (writeTestSets (folder, { "--long-sine" }));

    // The data as the plug-in reads it, up to its scale (the gain is fitted below).
    const auto frames = decodeFlac (folder.getChildFile ("Long Sine.flac"));
    const int numFrames = static_cast<int> (frames.size());
    // At least 2^22 = 4,194,304 frames.
    ASSERT_GE (numFrames, 1 << 22);
    constexpr double dataRate = 96000.0;

    handOverSampleFolder (folder);
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    PluginRunner runner (*instance, sampleRate, blockSize);
    ASSERT_TRUE (runner.waitUntilSounding (60, 20.0));

    // Note 61 on the note-60 point, held past the end of the data.
    const double ratio = std::pow (2.0, 1.0 / 12.0) * dataRate / sampleRate;
    // Stops so that frame i + 1 of the last sample still lies in the data. For 2^22 frames this is
    // about 4194302 / 2.306 ≈ 1.82 million samples, about 41 s.
    const int length = static_cast<int> ((numFrames - 2) / ratio);
    const double seconds = length / sampleRate;
    // The note is held a second past the rendered length, so no release falls inside the compared
    // stretch.
    const auto audio = runner.render (oneNote (61, seconds + 1.0), seconds);

    const auto exact = [&] (int n)
    {
        // Computed in long double so the fractional part stays precise at positions in the
        // millions.
        const long double position = static_cast<long double> (n) * ratio;
        const auto i = static_cast<int> (position);
        const auto f = static_cast<double> (position - i);
        return (1.0 - f) * frames[static_cast<size_t> (i)] + f * frames[static_cast<size_t> (i) + 1];
    };

    // The plug-in's gain, fitted over a second after the attack.
    const int first = static_cast<int> (0.1 * sampleRate);
    double product = 0.0, energy = 0.0;
    for (int n = first; n < first + static_cast<int> (sampleRate); ++n)
    {
        product += audio.getSample (0, n) * exact (n);
        energy += exact (n) * exact (n);
    }
    // Least-squares gain: Σ output·exact / Σ exact², the scale that best maps the integer data
    // onto the output.
    const double gain = product / energy;
    ASSERT_GT (gain, 0.0);

    // Everything up to the end fade.
    double worst = 0.0;
    int worstAt = 0;
    // Stops 1000 samples short of the end to leave out the fade.
    for (int n = first; n < length - 1000; ++n)
    {
        if (const double error = std::abs (audio.getSample (0, n) - gain * exact (n)); error > worst)
        {
            worst = error;
            worstAt = n;
        }
    }

    // Takes the data's peak as half of 16-bit full scale, 16384, converted to output units by the
    // gain. The 1e-5 limit is −100 dB of that peak.
    const double amplitude = gain * 0.5 * 32768.0;
    EXPECT_LT (worst, amplitude * 1.0e-5) << juce::Decibels::gainToDecibels (worst / amplitude) << " dB of the signal at output sample "
                                           << worstAt << " (data frame " << worstAt * ratio << ")";
}
