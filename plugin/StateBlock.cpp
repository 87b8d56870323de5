/*
 * Writes and reads the plug-in state block. write serialises the tree to XML after an eight-byte
 * header and fills in the length once the text is written. read checks the header, limits the text
 * by the stored length, the block's size and the first zero byte, then parses it through
 * OutsideInput.
 */
#include "StateBlock.h"

#include "OutsideInput.h"
#include "TreeIDs.h"

#include <algorithm>

namespace StateBlock
{
namespace
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!" read as a little-endian integer
    constexpr int headerSize = 8;
}

void write (const juce::ValueTree& settings, juce::MemoryBlock& destination)
{
    const auto xml = settings.createXml();

    {
        // The stream's scope ends before the length is computed, so its destructor has trimmed
        // destination to exactly the bytes written.
        juce::MemoryOutputStream out (destination, false);
        out.writeInt (static_cast<int> (magic));
        // The text length is not known yet, so zero is written as a placeholder and overwritten
        // below.
        out.writeInt (0);
        if (xml != nullptr)
            xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // The whole block minus the header and the trailing zero byte; for example, a 108-byte block
    // holds 99 bytes of text.
    const auto textLength = static_cast<juce::uint32> (destination.getSize() - (headerSize + 1));
    for (size_t i = 0; i < 4; ++i)
        destination[4 + i] = static_cast<char> ((textLength >> (8 * i)) & 0xff);
}

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize
        || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto textLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (textLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerSize;
    // A stored length larger than the block is cut to what the block holds.
    const auto available = juce::jmin (sizeInBytes - headerSize, static_cast<int> (textLength));
    // The text ends at the first zero byte, if one comes before the stored length.
    const auto end = std::find (text, text + available, '\0');

    const auto xml = OutsideInput::parseXml (text, static_cast<size_t> (end - text));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (TreeIDs::settings.toString()))
        return {};

    return OutsideInput::toValueTree (*xml);
}
}
