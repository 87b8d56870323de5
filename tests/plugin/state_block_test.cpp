/*
 * Checks StateBlock's byte layout for the settings tree: a four-byte magic, a 32-bit length stored
 * least significant byte first, the XML text, and one trailing zero byte. Helpers build blocks by
 * hand with any length field, so the reader can be fed both well-formed blocks and blocks whose
 * header, length, root or text is wrong. The tests pin the exact written bytes, a round trip, the
 * blocks that must read as invalid, the loose blocks still accepted, and that stored hostile
 * inputs return within ten seconds with no child elements.
 */
#include "plugin/StateBlock.h"
#include "support/FinishesWithin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Covers a double, a bool, text that needs XML escaping, and a void value.
juce::ValueTree sampleSettings()
{
    juce::ValueTree settings ("settings");
    settings.setProperty ("attack", 0.25, nullptr);
    settings.setProperty ("useGlobalADSR", true, nullptr);
    settings.setProperty ("loadedmapping", "Grand \"<&>\".tolv", nullptr);
    // A void var is written as an empty attribute and comes back as a property, so the restored
    // tree still has four.
    settings.setProperty ("globalADSR", juce::var(), nullptr);
    return settings;
}

juce::MemoryBlock blockFrom (const std::string& bytes) { return { bytes.data(), bytes.size() }; }

// Builds the magic, then the length as four bytes with the least significant first, then the text
// and a zero byte; for example, length 22 gives 22,0,0,0 and length -5 gives 251,255,255,255.
std::string withHeader (const std::string& text, juce::int32 length)
{
    std::string block ("VC2!");
    for (int i = 0; i < 4; ++i)
        block.push_back (static_cast<char> ((static_cast<juce::uint32> (length) >> (8 * i)) & 0xff));
    return block + text + std::string (1, '\0');
}

// The usual form, where the length counts the text's bytes but not the trailing zero.
std::string withHeader (const std::string& text) { return withHeader (text, static_cast<juce::int32> (text.size())); }

juce::ValueTree readBlock (const std::string& bytes)
{
    return StateBlock::read (bytes.data(), static_cast<int> (bytes.size()));
}
}

TEST (StateBlock, WritesTheExactLayout)
{
    juce::MemoryBlock block;
    StateBlock::write (sampleSettings(), block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // Reassembles the length from four bytes, which must equal the size minus the 8-byte header
    // and the final zero.
    const auto length = static_cast<size_t> (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24));
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes) + 8, length);
    // The expected text is one line with a space after the declaration; quotes, <, & and > are
    // escaped as entities, and true is written as 1.
    EXPECT_EQ (text,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings attack=\"0.25\" useGlobalADSR=\"1\" "
               "loadedmapping=\"Grand &quot;&lt;&amp;&gt;&quot;.tolv\" globalADSR=\"\"/>");
}

TEST (StateBlock, WritingReplacesEarlierContent)
{
    // The block starts with 4096 zeroed bytes, so write must resize it to exactly the new content
    // rather than overwrite its start.
    juce::MemoryBlock block (4096, true);
    StateBlock::write (juce::ValueTree ("settings"), block);

    const std::string expectedText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings/>";
    EXPECT_EQ (block.getSize(), expectedText.size() + 9);
    EXPECT_EQ (block, blockFrom (withHeader (expectedText)));
}

TEST (StateBlock, ReadsWhatItWrote)
{
    juce::MemoryBlock block;
    StateBlock::write (sampleSettings(), block);

    const auto restored = StateBlock::read (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_TRUE (restored.isValid());
    EXPECT_TRUE (restored.hasType ("settings"));
    EXPECT_EQ (restored["loadedmapping"].toString(), "Grand \"<&>\".tolv");
    EXPECT_EQ (restored["attack"].toString(), "0.25");
    EXPECT_EQ (restored.getNumProperties(), 4);
}

TEST (StateBlock, RejectsBlocksThatAreNotSettingsStates)
{
    const std::string settingsText = "<settings attack=\"1\"/>";
    struct Case { const char* what; std::string bytes; };
    // Each case breaks one rule: too short for a header, wrong magic, a length of zero or below
    // zero, text that is not XML, a root other than settings, or a zero byte ending the text
    // before any element.
    const Case cases[] = {
        { "empty", "" },
        { "eight bytes", withHeader ("", 0).substr (0, 8) },
        { "wrong magic", "VC2?" + withHeader (settingsText).substr (4) },
        { "zero length", withHeader (settingsText, 0) },
        { "negative length", withHeader (settingsText, -5) },
        { "not XML", withHeader ("settings attack=1") },
        { "another root", withHeader ("<preset attack=\"1\"/>") },
        { "text ended by a zero byte", withHeader (std::string (1, '\0') + settingsText) },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (readBlock (c.bytes).isValid()) << c.what;

    // A null pointer with a positive size also reads as invalid.
    EXPECT_FALSE (StateBlock::read (nullptr, 100).isValid());
}

TEST (StateBlock, AcceptsLenientBlocks)
{
    // Root name in another case, a length past the data, and a short length that still holds the element.
    const auto upper = readBlock (withHeader ("<SETTINGS attack=\"1\"/>"));
    ASSERT_TRUE (upper.isValid());
    EXPECT_EQ (upper["attack"].toString(), "1");

    // The text is 22 bytes, so the header claims far more than the block holds, and the reader
    // still parses what is there.
    auto cutShort = withHeader ("<settings attack=\"2\"/>", 1000);
    cutShort.pop_back(); // no trailing zero either
    EXPECT_EQ (readBlock (cutShort)["attack"].toString(), "2");

    // The length 22 covers exactly <settings attack="3"/>, so the junk after it falls outside the
    // text.
    const auto trailing = readBlock (withHeader ("<settings attack=\"3\"/>junk", 22));
    EXPECT_EQ (trailing["attack"].toString(), "3");

    // A zero byte inside the counted length ends the text, so the partial element after it is
    // ignored.
    const auto zeroEnded = readBlock (withHeader (std::string ("<settings attack=\"4\"/>") + '\0' + "<preset"));
    EXPECT_EQ (zeroEnded["attack"].toString(), "4");
}

// Reproducers of blocks that hung the reader, made it read past the block, or overflowed its stack.
TEST (StateBlock, HostileBlocksAreReadAtOnce)
{
    // Some of these stored blocks are still valid settings trees; what all must share is a prompt
    // return and no children.
    const struct { const char* file; bool valid; } cases[] = {
        { "pi-then-text-in-settings.bin", true },
        { "malformed-utf8-in-attribute.bin", false },
        { "malformed-utf8-at-end.bin", true },
        { "nested-30000.bin", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto block = tolvani::testing::regressionInput ("state", c.file);
        juce::ValueTree restored;

        // The 10-second limit turns a hang into a test failure instead of a stalled run.
        ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&] { restored = StateBlock::read (block.getData(), (int) block.getSize()); }));

        EXPECT_EQ (restored.isValid(), c.valid);
        EXPECT_EQ (restored.getNumChildren(), 0);
    }
}
