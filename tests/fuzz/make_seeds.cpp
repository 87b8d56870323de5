// Writes the seed corpora of the fuzz targets into <folder>/<target>/: small fixture sample sets,
// state blocks, configuration files and update answers, plus damaged inputs too large to keep in
// the repository (deep nesting, a FLAC header claiming far more frames than the file holds, a
// compressed configuration expanding to far more than its size).

#include "FuzzSupport.h"
#include "InstalledSet.h"

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlock.h"

#include <cstdio>
#include <string>

namespace
{
using namespace tolvani::fixtures;
using tolvani::fuzz::partSeparator;

// Reads the whole file into memory and keeps every byte, zeros included, because the string is
// built from the block's explicit size rather than from a terminator.
std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

void writeSeed (const juce::File& folder, const juce::String& name, const std::string& bytes)
{
    // Creates the target's folder before the first seed is written there, since main deletes the
    // whole seed tree beforehand.
    folder.createDirectory();
    tolvani::fuzz::writeFile (folder.getChildFile (name), bytes);
}

//==============================================================================
// A description (own-file paths replaced by the token) and its single audio file.
std::string sampleSetSeed (const SampleSetPlan& plan, const juce::File& scratch)
{
    // Clears the scratch folder first so that files left by an earlier plan are not read as this
    // plan's monolith or own files.
    tolvani::fuzz::clearFolder (scratch);
    const auto written = writeSampleSet (plan, scratch);
    auto description = readBytes (written.description);
    std::string audio;

    // Sets built with no monolith (std::nullopt) write none, so the audio part then comes from the
    // first own file instead.
    if (written.monolith.existsAsFile())
        audio = readBytes (written.monolith);

    for (const auto& point : written.points)
    {
        if (point.placement == AudioPlacement::ownFile)
        {
            // Turns each own file's absolute scratch path back into the token; fuzz_sampleset
            // swaps the token for the path of its single audio file, so every own-file point ends
            // up reading the same bytes.
            tolvani::fuzz::replaceToken (description, point.file.getFullPathName().toStdString(), tolvani::fuzz::audioPathToken);

            if (audio.empty())
                audio = readBytes (point.file);
        }
    }

    // Same two-part layout that splitInput cuts with maxParts 2: description first, audio after
    // the separator.
    return description + partSeparator + audio;
}

void writeSampleSetSeeds (const juce::File& out, const juce::File& scratch)
{
    constexpr double rate = 44100.0;
    const auto tone = [] (double frequency, int frames) { return sine (frequency, 0.5f, frames, rate); };

    {
        auto notes = layer ("notes");
        notes.add (sampler (60, 100, tone (261.6, 600)).loop (0.002, 0.01, 0.001));
        notes.add (sampler (64, 40, decayingTone (329.6, 0.5f, 500, rate)).envelope (0.001, 0.002, 0.5, 0.003));
        auto pedal = layer ("pedal on", "Sustain On");
        pedal.add (sampler (60, 64, noise (200, 0.2f, 3)));
        // A FLAC monolith with a looped note, an enveloped note and a "Sustain On" layer.
        auto set = sampleSet ("Monolith", AudioFileFormat::flac16);
        set.rate (rate).add (std::move (notes)).add (std::move (pedal));
        writeSeed (out, "flac-monolith", sampleSetSeed (set, scratch));
    }
    {
        auto notes = layer ("notes");
        notes.add (sampler (60, 100, tone (261.6, 400)).set ("detuneCents", 25));
        notes.add (multi (48, 80, { sampler (48, 80, tone (130.8, 300)), basicSynth (48, 80, 2) }, 2));
        auto hammers = layer ("hammers", "Note Off", 0.5);
        hammers.add (basicSynth (60, 64, 1));
        auto set = sampleSet ("Wav", AudioFileFormat::wav16);
        set.rate (rate).add (std::move (notes)).add (std::move (hammers));
        // The same kinds of points in a WAV monolith, with a multi point and a "Note Off" layer of
        // basic-synth points.
        set.monolith (AudioFileFormat::wav16, 2);
        writeSeed (out, "wav-monolith-multi", sampleSetSeed (set, scratch));
    }
    {
        auto notes = layer ("notes");
        notes.add (ownFileSampler (60, 100, tone (261.6, 500), AudioFileFormat::wavFloat, 22050.0));
        // No monolith, so the seed's audio is the own file, written as float WAV at 22050 Hz while
        // the set runs at 44100 Hz.
        auto set = sampleSet ("Own", std::nullopt);
        set.rate (rate).add (std::move (notes));
        writeSeed (out, "own-file", sampleSetSeed (set, scratch));
    }
    {
        auto notes = layer ("notes");
        notes.add (ownFileSampler (60, 100, tone (261.6, 500), AudioFileFormat::flac24));
        auto off = layer ("pedal off", "Sustain Off");
        off.add (basicSynth (60, 100, 3));
        auto set = sampleSet ("Own Flac", std::nullopt);
        set.rate (rate).add (std::move (notes)).add (std::move (off));
        writeSeed (out, "own-file-flac", sampleSetSeed (set, scratch));
    }

    // Multi points nested far deeper than playback follows.
    std::string nested = "<sampleset><layer layername=\"notes\" trigger=\"Note On\"><sounds>";
    // Opens 100000 multi points and then closes the same number, so the XML stays well formed and
    // only the depth is extreme.
    for (int i = 0; i < 100000; ++i)
        nested += "<sound type=\"multi\"><sounds>";
    for (int i = 0; i < 100000; ++i)
        nested += "</sounds></sound>";
    nested += "</sounds></layer></sampleset>";
    writeSeed (out, "deep-multi-points", nested);

    // A FLAC file whose header claims 2^28 frames, as the own file of six points.
    {
        tolvani::fuzz::clearFolder (scratch);
        const auto flac = scratch.getChildFile ("claim.flac");
        writeAudioFile (flac, tone (440.0, 4000), rate, AudioFileFormat::flac16);
        auto bytes = readBytes (flac);
        // STREAMINFO follows "fLaC" and the 4-byte block header; its total-samples field is the
        // low 36 bits of the 8 bytes at offset 10 of the block.
        const size_t at = 8 + 13;
        // 2^28 is 0x10000000: frames >> 32 is 0, so the low nibble of byte "at" becomes 0 and its
        // high nibble is kept, and the next four bytes become 10 00 00 00.
        const std::uint64_t frames = std::uint64_t (1) << 28;
        bytes[at] = (char) (((unsigned char) bytes[at] & 0xf0) | ((frames >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            bytes[at + 1 + (size_t) i] = (char) ((frames >> (24 - 8 * i)) & 0xff);

        // Six points all read the damaged file as their own file, each claiming only frames 0 to
        // 4000, which matches the 4000 frames actually encoded.
        std::string description = "<sampleset><layer layername=\"notes\" trigger=\"Note On\"><sounds>";
        for (int i = 0; i < 6; ++i)
            description += "<sound type=\"sampler\" usingMonolith=\"0\" path=\"@AUDIO@\" rootMidiNote=\"60\""
                           " sourceSampleRate=\"44100\" startSample=\"0\" endSample=\"4000\" maxSampleLengthSeconds=\"10000\"/>";
        description += "</sounds></layer></sampleset>";
        writeSeed (out, "flac-claims-2-28-frames", description + partSeparator + bytes);
    }
}

//==============================================================================
void writeStateSeeds (const juce::File& out)
{
    // Filled from a fresh processor's saved state, so that every variant below differs from a real
    // block only in the properties it sets.
    juce::ValueTree settings;
    {
        OrvelloAudioProcessor processor;
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        writeSeed (out, "new-instance", std::string (static_cast<const char*> (block.getData()), block.getSize()));
        settings = StateBlock::read (block.getData(), (int) block.getSize());
    }

    // Encodes each variant through StateBlock::write, so the framing is valid and only the values
    // are unusual.
    const auto write = [&] (const juce::String& name, const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        StateBlock::write (tree, block);
        writeSeed (out, name, std::string (static_cast<const char*> (block.getData()), block.getSize()));
    };

    // Works on copies so that settings stays unchanged for the "missing-set" variant.
    auto named = settings.createCopy();
    named.setProperty ("loadedmapping", tolvani::fuzz::installedSetName, nullptr);
    write ("installed-set", named);

    auto odd = named.createCopy();
    // Puts values far outside the ones in the defaults, plus a key the processor does not define.
    odd.setProperty ("mastervolume", -1.0e30, nullptr);
    odd.setProperty ("midichannel", 17, nullptr);
    odd.setProperty ("notinstalled", "x", nullptr);
    write ("odd-values", odd);

    auto missing = settings.createCopy();
    missing.setProperty ("loadedmapping", "Missing.tolv", nullptr);
    write ("missing-set", missing);

    // Elements nested about 30,000 deep.
    juce::String deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>";
    for (int i = 0; i < 30000; ++i)
        deep << "<a>";
    const auto text = deep.toStdString();
    // Builds the block by hand: the "VC2!" tag, the text's byte length as four bytes with the
    // lowest byte first, then the text and a zero byte. The 30000 elements are never closed.
    std::string block = "VC2!";
    const auto length = (std::uint32_t) text.size();
    for (int i = 0; i < 4; ++i)
        block += (char) ((length >> (8 * i)) & 0xff);
    writeSeed (out, "deep-elements", block + text + '\0');
}

//==============================================================================
std::string configFileBytes (const juce::File& scratch, juce::PropertiesFile::StorageFormat format,
                             const juce::StringPairArray& values)
{
    // Clears scratch so the PropertiesFile starts from an empty file and saves only the given
    // keys.
    tolvani::fuzz::clearFolder (scratch);
    juce::PropertiesFile::Options options;
    options.storageFormat = format;
    // Keeps key names in the case given, such as "defaultSettings".
    options.ignoreCaseOfKeyNames = false;
    const auto file = scratch.getChildFile ("config");
    {
        // The scope closes the properties object before the file is read back.
        juce::PropertiesFile properties (file, options);
        for (const auto& key : values.getAllKeys())
            properties.setValue (key, values[key]);
        properties.save();
    }
    return readBytes (file);
}

void writeConfigSeeds (const juce::File& out, const juce::File& samples, const juce::File& scratch)
{
    juce::StringPairArray values;
    values.set ("samplepath", samples.getFullPathName());
    values.set ("defaultSettings", "<settings mastervolume=\"-6.0\" loadedmapping=\"Fuzz Set.tolv\" midichannel=\"0\"/>");

    using Format = juce::PropertiesFile::StorageFormat;
    // Pairs the binary config with a hand-off of the bare token, which fuzz_config replaces with
    // the installed sample folder.
    writeSeed (out, "binary", configFileBytes (scratch, Format::storeAsBinary, values) + partSeparator + "@SAMPLES@");
    writeSeed (out, "compressed", configFileBytes (scratch, Format::storeAsCompressedBinary, values));
    // The XML form gets a relative hand-off path instead of an absolute one.
    writeSeed (out, "xml", configFileBytes (scratch, Format::storeAsXML, values) + partSeparator + "relative/path");
    // An empty config with only a hand-off.
    writeSeed (out, "empty-hand-off", std::string() + partSeparator + "@SAMPLES@");

    // A compressed value of 1 GiB in a file of about 1 MB.
    tolvani::fuzz::clearFolder (scratch);
    const auto bomb = scratch.getChildFile ("bomb");
    {
        juce::FileOutputStream file (bomb);
        // The tag is followed by a GZIP stream holding the entry count, the key, and then the
        // value.
        file.writeInt ((int) juce::ByteOrder::littleEndianInt ("CPRP"));
        // Declared after the file stream so it is destroyed first and flushes its compressed data
        // before the file closes.
        juce::GZIPCompressorOutputStream zipped (file, 9);
        zipped.writeInt (1);
        zipped.writeString ("defaultSettings");
        const std::int64_t length = std::int64_t (1) << 30;
        const std::string chunk (1 << 20, 'a');
        // Writes 1024 chunks of 1 MiB (2^30 / 2^20), and the zero byte after the loop ends the
        // value string.
        for (std::int64_t written = 0; written < length; written += (std::int64_t) chunk.size())
            zipped.write (chunk.data(), chunk.size());
        zipped.writeByte (0);
    }
    writeSeed (out, "expands-to-1-gib", readBytes (bomb));
}

//==============================================================================
std::string updateAnswer (int status, const std::string& body)
{
    // Status 200 is written without a status line, because fuzz_update takes 200 when the first
    // line is missing; other statuses get a three-digit first line, for example "404\n" followed
    // by the body.
    return status == 200 ? body : std::to_string (status) + "\n" + body;
}

void writeUpdateSeeds (const juce::File& out)
{
    const std::pair<const char*, std::string> seeds[] = {
        { "newer", updateAnswer (200, R"({"version":"2.1","notes":"faster loading"})") },
        { "older", updateAnswer (200, R"({"version":"1.9.3"})") },
        { "number", updateAnswer (200, R"({"version":2.5e0,"list":[1,-2,3.5,true,null]})") },
        { "nested", updateAnswer (200, R"({"a":{"b":[{"c":"\u00e9\"."}]},"version":"\"10\".0.1"})") },
        { "array", updateAnswer (200, R"(["version","3.0"])") },
        { "not-found", updateAnswer (404, R"({"version":"9.0"})") },
        { "moved", updateAnswer (301, "") },
        { "error", updateAnswer (500, "oops") },
    };

    for (const auto& [name, bytes] : seeds)
        writeSeed (out, name, bytes);
}
} // namespace

int main (int argc, char** argv)
{
    // Returns 2 on wrong usage and 1 when writing fails, so callers can tell the two apart.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }

    // Set up before anything else, so that the processors created below see the temporary HOME and
    // application-data folders.
    const auto& w = tolvani::fuzz::workspace();
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // Removes old seeds so that corpora no longer produced do not remain.
    out.deleteRecursively();

    try
    {
        // The installed set and the sample folder must be in place before writeStateSeeds creates
        // a processor and before the config seeds name "Fuzz Set.tolv".
        tolvani::fuzz::writeInstalledSet (w.samples);
        tolvani::fuzz::useSampleFolder (w.samples);
        writeSampleSetSeeds (out.getChildFile ("sampleset"), w.scratch);
        writeStateSeeds (out.getChildFile ("state"));
        writeConfigSeeds (out.getChildFile ("config"), w.samples, w.scratch);
        writeUpdateSeeds (out.getChildFile ("update"));
    }
    catch (const std::exception& e)
    {
        // Reports exceptions thrown while building the fixtures instead of ending the process
        // without a message.
        std::fprintf (stderr, "cannot write the seeds: %s\n", e.what());
        return 1;
    }

    // Delivers messages still queued by the processors before the process exits.
    tolvani::fuzz::pumpMessages();
    return 0;
}
