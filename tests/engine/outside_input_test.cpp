/*
 * Tests OutsideInput's three guards on outside data: XML parsing from bytes, juce::String or file,
 * size-limited reading of regular files, and UTF-8 validation. Well-formed documents must give the
 * same tree as JUCE's own parser. Malformed, oversized, too deep, too wide or entity-laden
 * documents must come back within a time bound, either as a tree or as null. Special files such as
 * a FIFO or a link to a device must be refused without blocking. The nesting, attribute and byte
 * limits are read from OutsideInput itself, so the boundary cases follow any change to them.
 */
#include "OutsideInput.h"

#include "fixtures/TempFolder.h"
#include "samplesets/DemoSampleSet.h"
#include "support/FinishesWithin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace fx = tolvani::fixtures;

namespace
{
// Passes an explicit length rather than relying on a terminator, so embedded zero bytes and bytes
// past the first element reach the parser as they are.
std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes)
{
    return OutsideInput::parseXml (bytes.data(), bytes.size());
}

// Builds depth opening tags and then depth closing tags; for example ("<a>", "</a>", 2) gives
// "<a><a></a></a>", and depth 0 gives an empty string.
std::string nested (const std::string& open, const std::string& close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// One empty element with count distinct attributes named by index; count 2 gives <a n0="0"
// n1="1"/>.
std::string withAttributes (int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return text + "/>";
}
} // namespace

// Documents JUCE's own parser reads correctly give the same tree.
TEST (OutsideXml, WellFormedDocumentsReadAsBefore)
{
    const fx::TempFolder folder;
    // A written demo set supplies a real description file as one of the documents.
    const auto demo = fx::writeDemoSampleSet (folder);

    // Covers the declaration, predefined and numeric entities, a byte-order mark, mixed quoting,
    // comments, CDATA, processing instructions, content after the root and a nested properties
    // tree.
    const std::string documents[] = {
        "<settings/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <settings attack=\"0.25\" useGlobalADSR=\"1\" "
        "loadedmapping=\"Grand &quot;&lt;&amp;&gt;&quot;.tolv\" globalADSR=\"\"/>",
        "\xef\xbb\xbf<a x='single' y = \"spaced\"/>",
        "<a z=\"&#65;&#x42;&apos;\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9\"><b/><c><d k=\"v\"/></c></a>",
        "<a>\n  <b/>\n  text &amp; more <!-- a comment --> after\n  <c/>  </a>",
        "<a><![CDATA[<kept> & ]]><b/></a>",
        "<!-- before --><?pi before?>\n<a/>\n<!-- after -->",
        "\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>",
        "<a/>\n</trailing>",
        "<PROPERTIES><VALUE name=\"samplepath\" val=\"/x\"/><VALUE name=\"defaultSettings\"><settings a=\"1\"/></VALUE></PROPERTIES>",
        demo.description.loadFileAsString().toStdString(),
    };

    for (const auto& document : documents)
    {
        SCOPED_TRACE (document.substr (0, 80));
        // JUCE reads a file's text without its byte-order mark.
        const auto text = document.rfind ("\xef\xbb\xbf", 0) == 0 ? document.substr (3) : document;
        const auto expected = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        const auto actual = parseBytes (document);
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (actual, nullptr);
        // The string form and the equivalence check with attribute order respected must both
        // agree, so attribute order and escaping are kept.
        EXPECT_EQ (actual->toString(), expected->toString());
        EXPECT_TRUE (actual->isEquivalentTo (expected.get(), false));
    }
}

TEST (OutsideXml, ReadsJuceStringsAndUtf16Files)
{
    const juce::String text = juce::String::fromUTF8 ("<a n=\"\xc3\xa9\"/>");
    // The juce::String overload and a file written below with the same text must give equivalent
    // trees.
    const auto fromString = OutsideInput::parseXml (text);
    ASSERT_NE (fromString, nullptr);
    EXPECT_EQ (fromString->getStringAttribute ("n"), juce::String::fromUTF8 ("\xc3\xa9"));

    const fx::TempFolder folder;
    const auto file = folder.getChildFile ("utf16.tolv");
    // replaceWithText with both flags true writes UTF-16 with header bytes, so parseXmlFile must
    // detect that encoding.
    ASSERT_TRUE (file.replaceWithText (text, true, true));
    const auto fromFile = OutsideInput::parseXmlFile (file);
    ASSERT_NE (fromFile, nullptr);
    EXPECT_TRUE (fromFile->isEquivalentTo (fromString.get(), false));
}

// Each input comes back at once: a tree where the document is well-formed, otherwise nothing.
TEST (OutsideXml, HostileDocumentsNeitherHangNorOverRead)
{
    using OutsideInput::maxXmlAttributes;
    using OutsideInput::maxXmlNesting;

    const struct
    {
        const char* name;
        std::string bytes;
        // Compared as a string below; a null pointer is turned into the "(refused)" placeholder.
        const char* rootTag;   // null: refused
    } cases[] = {
        { "processing instruction then text", "<settings><?x?>b</settings>", "settings" },
        { "declaration after the prolog", "<settings><?xml version=\"1.0\"?></settings>", nullptr },
        { "malformed UTF-8 in a value", "<settings a=\"\xf0\x9f\"/>", nullptr },
        { "malformed UTF-8 after the element", "<settings/><\xe2", "settings" },
        { "malformed UTF-8 in text", "<a>\xc3</a>", nullptr },
        { "overlong UTF-8", "<a>\xc0\xbc</a>", nullptr },
        { "a zero byte", std::string ("<a>\0</a>", 8), nullptr },
        { "empty", "", nullptr },
        { "no element", "<?xml version=\"1.0\"?>", nullptr },
        { "unclosed", "<a><b></a>", nullptr },
        { "a second element after the first", "<a/><b/>", "a" },
        { "junk after the element", "<a/>junk", "a" },
        { "malformed UTF-8 before the element's end", "<a b=\"\"\xe2/>", nullptr },
        { "undeclared entity", "<a>&nope;</a>", nullptr },
        { "external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>", "a" },
        { "entity expansion bomb",
          "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
          "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
          "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><a>&f;&f;&f;&f;</a>", nullptr },
        { "nesting at the limit", nested ("<a>", "</a>", maxXmlNesting), "a" },
        { "nesting past the limit", nested ("<a>", "</a>", maxXmlNesting + 1), nullptr },
        { "30000 nested elements", nested ("<a>", "</a>", 30000), nullptr },
        { "attributes at the limit", withAttributes (maxXmlAttributes), "a" },
        { "attributes past the limit", withAttributes (maxXmlAttributes + 1), nullptr },
        { "longer than the limit", "<a/>" + std::string (OutsideInput::maxXmlBytes, ' '), nullptr },
        { "a number of ten exponent digits", "<a b=\"1e3955555555\"/>", nullptr },
        { "a number of nine exponent digits", "<a b=\" -1.5E-000999999999\" c=\"2e+9\"/>", "a" },
        { "exponent digits after other text", "<a b=\"x1e99999999999\" c=\"1|1e99999999999\"/>", "a" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string rootTag = "(refused)";

        // The 10-second bound turns a hang or a runaway expansion into a failed assertion instead
        // of a stalled run. rootTag keeps "(refused)" when the parser returns null.
        ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&]
        {
            if (const auto root = parseBytes (c.bytes))
                rootTag = root->getTagName().toStdString();
        }));

        EXPECT_EQ (rootTag, c.rootTag != nullptr ? c.rootTag : "(refused)");
    }

    // The external-entity case is parsed again to check its content: the entity must expand to
    // nothing, so no text from the named path enters the tree.
    const auto external = parseBytes ("<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>&e;</a>");
    ASSERT_NE (external, nullptr);
    EXPECT_EQ (external->getAllSubText(), "") << "no other file is read";
}

TEST (OutsideFiles, ReadsOnlyRegularFilesWithinTheLimit)
{
    const fx::TempFolder folder;
    const auto small = folder.getChildFile ("small");
    const auto empty = folder.getChildFile ("empty");
    const auto fifo = folder.getChildFile ("fifo");
    const auto link = folder.getChildFile ("link-to-zero");
    // The fixtures are a 10-byte regular file, an empty file, a FIFO that no process writes to,
    // and a link to a device that never reaches end of file.
    ASSERT_TRUE (small.replaceWithText ("0123456789"));
    ASSERT_TRUE (empty.create());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (link, true));

    const struct
    {
        const char* name;
        juce::File file;
        juce::int64 limit;
        const char* content;   // null: refused
    } cases[] = {
        { "regular", small, 10, "0123456789" },
        { "empty", empty, 10, "" },
        { "over the limit", small, 9, nullptr },
        { "missing", folder.getChildFile ("missing"), 10, nullptr },
        { "folder", folder.getFolder(), 10, nullptr },
        { "FIFO without a writer", fifo, 10, nullptr },
        { "link to a device", link, 10, nullptr },
        { "no path", juce::File(), 10, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Prefilled with nine bytes, so the checks below show that a refusal empties the block and
        // a success replaces its content rather than appending to it.
        juce::MemoryBlock content ("left over", 9);
        bool read = false;

        // Guards against the open of the FIFO blocking and against an endless read of the device.
        ASSERT_TRUE (tolvani::testing::finishesWithin (10.0, [&] { read = OutsideInput::readRegularFile (c.file, c.limit, content); }));

        // A 10-byte file is read with limit 10 but refused with limit 9, so the limit is
        // inclusive.
        EXPECT_EQ (read, c.content != nullptr);
        EXPECT_EQ (content.toString(), c.content != nullptr ? c.content : "");
    }

    // parseXmlFile goes through the same refusal, so a FIFO yields null rather than a blocked
    // read.
    EXPECT_EQ (OutsideInput::parseXmlFile (fifo), nullptr);
}

TEST (OutsideText, TellsWellFormedUtf8)
{
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain", true },
        { std::string ("a\0b", 3), true },
        { "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9 \xf4\x8f\xbf\xbf", true },
        { "\x80", false },                   // stray continuation byte
        { "\xc3", false },                   // cut short at the end
        { "\xe2\x82", false },
        { "\xe2\x41\x42", false },           // lead byte without continuation
        { "\xc0\xbc", false },               // overlong
        { "\xe0\x80\xbc", false },
        { "\xf0\x80\x80\xbc", false },
        { "\xed\xa0\x80", false },           // surrogate
        { "\xf4\x90\x80\x80", false },       // above U+10FFFF
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
    };

    // On a mismatch the bytes are printed in hex, because the case table has no names. The empty
    // input and a zero byte both count as valid.
    for (const auto& c : cases)
        EXPECT_EQ (OutsideInput::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid)
            << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}
