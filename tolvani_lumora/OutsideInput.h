#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

/** Reading what comes from outside the plug-in (files on the user's disk, a host's state block,
    a stored value): every such XML text and file goes through here.

    XML is read by expat, a parser made for untrusted input, into a juce::XmlElement tree built on
    a heap stack, so a document can neither hang the reader, make it read past its input, nor
    recurse without bound. Files are read only when they are regular files of bounded size, so a
    FIFO or a device named by the user never blocks the reader. */
namespace OutsideInput
{
    /** Largest XML text read (bytes). */
    constexpr size_t maxXmlBytes = 32 * 1024 * 1024;

    /** Elements nested deeper than this make the document unreadable. */
    constexpr int maxXmlNesting = 256;

    /** Attributes of one element beyond this make the document unreadable. */
    constexpr int maxXmlAttributes = 1024;

    /** The document element of UTF-8 text (a UTF-8 byte-order mark and white space before the
        declaration are skipped; UTF-16 text with its byte-order mark is read too); null when the
        text up to the end of the document element is not well-formed or breaks the limits above,
        or when an attribute value starts with a number whose exponent has more significant digits
        (nine) than JUCE's number reading can hold.
        As with JUCE's parser, whatever follows the document element is ignored. Entities are
        expanded only from the document itself. Text made only of white space is dropped, other
        text becomes text elements. */
    std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes);
    std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

    /** True when the bytes are well-formed UTF-8: no stray or missing continuation byte, no
        overlong form, no surrogate, nothing above U+10FFFF. Zero bytes are allowed. */
    bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

    /** The whole content of a regular file of at most maxBytes bytes; false (and out left empty)
        for anything else: a missing file, a folder, a FIFO, a device, a larger file, a read error.
        Never blocks on the file's kind. */
    bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out);

    /** The document element of a regular file of at most maxXmlBytes bytes; null as for parseXml
        and readRegularFile. */
    std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

    /** The value tree of a parsed element, made by JUCE's conversion after the element's text
        elements (at every depth) are deleted: a value tree holds no text, and JUCE asserts on
        text before it drops it. */
    juce::ValueTree toValueTree (juce::XmlElement& xml);
}
