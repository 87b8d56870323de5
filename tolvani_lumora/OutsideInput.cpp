/*
 * Turns outside bytes into juce::XmlElement trees with expat, checks UTF-8, and reads regular
 * files up to a size bound. parseXml picks an encoding from the byte-order mark. parseUtf8 then
 * trims leading white space and runs expat once over the whole buffer, with a TreeBuilder as the
 * callback target. The builder keeps open elements on a vector, flushes gathered text into the
 * innermost one, and stops the parser when the document element closes or on the first failed
 * step. parseXmlFile chains readRegularFile into parseXml, and toValueTree strips text elements
 * before JUCE's conversion.
 */
#include "OutsideInput.h"

#include <expat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace OutsideInput
{
namespace
{
bool isXmlWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// JUCE reads a text that starts with a number (a value turned into a float or a double) by
// collecting the exponent's significant digits in an int without checking for overflow; nine
// always fit. True when the text starts with a number whose exponent has more.
bool startsWithNumberOfLongExponent (const char* text) noexcept
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    auto p = text;

    // Skips space and the bytes from tab to carriage return, which is a wider set than
    // isXmlWhitespace.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    if (*p == '-' || *p == '+')
        ++p;

    while (isDigit (*p) || *p == '.')
        ++p;

    if (*p != 'e' && *p != 'E')
        return false;

    if (*++p == '-' || *p == '+')
        ++p;

    // Leading exponent zeros are not counted. "1e00000123456789" has nine digits left and gives
    // false, while "1e1234567890" has ten and gives true.
    while (*p == '0')
        ++p;

    int digits = 0;

    for (; isDigit (*p); ++p)
        if (++digits > 9)
            return true;

    return false;
}

// Builds the tree from expat's callbacks. Open elements and their finished children live on a
// heap stack; children are linked when their parent closes, each in constant time.
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p) {}

    static void XMLCALL onStart (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (self)->guarded ([&] (TreeBuilder& b) { return b.start (name, attributes); });
    }

    static void XMLCALL onEnd (void* self, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->guarded ([] (TreeBuilder& b) { return b.end(); });
    }

    static void XMLCALL onText (void* self, const XML_Char* text, int length)
    {
        // Expat may hand over one run of text in several calls, so text is gathered here until
        // flushText.
        static_cast<TreeBuilder*> (self)->guarded ([&] (TreeBuilder& b) { b.text.append (text, (size_t) length); return true; });
    }

    // A CDATA section becomes a text element of its own, as JUCE's parser makes it.
    static void XMLCALL onCdataStart (void* self)
    {
        static_cast<TreeBuilder*> (self)->guarded ([] (TreeBuilder& b) { b.flushText(); return true; });
    }

    static void XMLCALL onCdataEnd (void* self)
    {
        static_cast<TreeBuilder*> (self)->guarded ([] (TreeBuilder& b) { b.flushText (true); return true; });
    }

    // Null whenever a step failed, even though parseUtf8 treats the resulting abort as a normal
    // end.
    std::unique_ptr<juce::XmlElement> takeRoot() { return failed ? nullptr : std::move (root); }

private:
    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    XML_Parser parser;
    std::vector<OpenElement> stack;
    std::unique_ptr<juce::XmlElement> root;
    std::string text;
    bool failed = false;

    // No exception may cross expat's C frames: a failure stops the parse instead.
    template <typename Step>
    void guarded (Step&& step)
    {
        bool ok = false;

        try
        {
            // After the first failure, every later callback does nothing. A step that returns
            // false and a step that throws both end up here.
            ok = ! failed && step (*this);
        }
        catch (...)
        {
        }

        if (! ok && ! failed)
        {
            failed = true;
            // XML_FALSE makes the stop final, and XML_Parse then reports XML_ERROR_ABORTED, so
            // takeRoot's check on failed decides the result.
            XML_StopParser (parser, XML_FALSE);
        }
    }

    void flushText (bool keepWhitespace = false)
    {
        // At a CDATA end the text is kept even when empty, so an empty CDATA section still yields
        // an empty text element. Text that arrives while no element is open is dropped.
        bool onlyWhitespace = ! keepWhitespace;

        for (auto c : text)
            onlyWhitespace = onlyWhitespace && isXmlWhitespace (c);

        if (! onlyWhitespace && ! stack.empty())
            stack.back().children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));

        text.clear();
    }

    bool start (const XML_Char* name, const XML_Char** attributes)
    {
        // Expat may still report an element after the stop at the document element's end.
        if (root != nullptr)
            return true;

        // With 256 elements already open, the 257th start fails.
        if (stack.size() >= (size_t) maxXmlNesting)
            return false;

        // Flushing before the push gives text that precedes the new child to the parent, in
        // document order.
        flushText();

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        int count = 0;

        // Expat gives name and value in turn, ending with a null name.
        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            // The count is checked before the attribute is set, so the 1025th attribute fails the
            // parse.
            if (++count > maxXmlAttributes || startsWithNumberOfLongExponent (a[1]))
                return false;

            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));
        }

        stack.push_back ({ std::move (element), {} });
        return true;
    }

    bool end()
    {
        // An end with nothing open is accepted only after the root is taken; otherwise it fails.
        if (stack.empty())
            return root != nullptr;

        flushText();

        auto closed = std::move (stack.back());
        stack.pop_back();

        // Prepending from the last child backwards leaves the children in document order.
        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement (child->release());

        // Like JUCE's parser, reading ends with the document element; what follows is ignored.
        if (stack.empty())
        {
            root = std::move (closed.element);
            XML_StopParser (parser, XML_FALSE);
        }
        else
            stack.back().children.push_back (std::move (closed.element));

        return true;
    }
};

std::unique_ptr<juce::XmlElement> parseUtf8 (const char* data, size_t numBytes)
{
    // The limit applies to the untrimmed size.
    if (numBytes > maxXmlBytes)
        return nullptr;

    // JUCE's parser allows white space before the declaration; expat does not.
    while (numBytes > 0 && isXmlWhitespace (*data))
    {
        ++data;
        --numBytes;
    }

    const auto parser = XML_ParserCreate ("UTF-8");

    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser);
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, TreeBuilder::onStart, TreeBuilder::onEnd);
    XML_SetCharacterDataHandler (parser, TreeBuilder::onText);
    XML_SetCdataSectionHandler (parser, TreeBuilder::onCdataStart, TreeBuilder::onCdataEnd);

    // The cast to int holds because maxXmlBytes is 32 MiB. An abort counts as success, since the
    // builder's own stop ends every good parse.
    const bool ok = XML_Parse (parser, data, (int) numBytes, XML_TRUE) == XML_STATUS_OK
                    || XML_GetErrorCode (parser) == XML_ERROR_ABORTED;
    XML_ParserFree (parser);

    return ok ? builder.takeRoot() : nullptr;
}

bool startsWith (const unsigned char* data, size_t numBytes, std::initializer_list<unsigned char> prefix)
{
    if (numBytes < prefix.size())
        return false;

    size_t i = 0;

    for (auto byte : prefix)
        if (data[i++] != byte)
            return false;

    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return nullptr;

    const auto* bytes = static_cast<const unsigned char*> (data);

    // startsWith guarantees at least three bytes here, so numBytes - 3 cannot wrap.
    if (startsWith (bytes, numBytes, { 0xef, 0xbb, 0xbf }))
        return parseUtf8 (static_cast<const char*> (data) + 3, numBytes - 3);

    if (startsWith (bytes, numBytes, { 0xff, 0xfe }) || startsWith (bytes, numBytes, { 0xfe, 0xff }))
    {
        // The size is checked on the raw bytes before JUCE decodes them. The decoded text is then
        // re-encoded as UTF-8 and parsed like any other string.
        if (numBytes > maxXmlBytes)
            return nullptr;

        return parseXml (juce::String::createStringFromData (data, (int) numBytes));
    }

    return parseUtf8 (static_cast<const char*> (data), numBytes);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // strlen stops at the first zero byte, so nothing after an embedded NUL is parsed.
    return parseUtf8 (utf8, std::strlen (utf8));
}

bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < numBytes;)
    {
        const unsigned char lead = bytes[i];
        int extra = 0;
        juce::uint32 lowest = 0;
        juce::uint32 value = 0;

        // Leads 0xc0 and 0xc1 can only start overlong forms, and leads from 0xf5 up would exceed
        // U+10FFFF, so both fall through to false. For E2 82 AC: value 2, then 0x82, then 0x20AC,
        // which is at least 0x800 and is accepted.
        if (lead < 0x80)       { ++i; continue; }
        else if (lead >= 0xc2 && lead < 0xe0) { extra = 1; lowest = 0x80;    value = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead < 0xf0) { extra = 2; lowest = 0x800;   value = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead < 0xf5) { extra = 3; lowest = 0x10000; value = lead & 0x07u; }
        else return false;

        // Requires at least extra bytes after the lead byte.
        if (numBytes - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + (size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            value = (value << 6) | (next & 0x3fu);
        }

        // lowest rejects overlong forms. E0 80 80 decodes to 0, which is below 0x800, and so
        // fails.
        if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    const auto path = file.getFullPathName();

    if (path.isEmpty() || maxBytes < 0)
        return false;

    // Non-blocking, so opening a FIFO returns at once; its kind is checked on the open descriptor.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info;
    // A size already over the limit is rejected before any read.
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;

    if (ok)
    {
        // One byte more than allowed tells a file that has grown since.
        const auto capacity = (size_t) maxBytes + 1;
        // One spare byte lets the read reach end of file within a single pass when the size has
        // not changed since fstat.
        std::vector<char> buffer ((size_t) info.st_size + 1);
        size_t filled = 0;

        for (;;)
        {
            if (filled == buffer.size())
            {
                if (buffer.size() >= capacity)
                    break;

                // The buffer doubles on each growth but never goes past maxBytes + 1.
                buffer.resize (juce::jmin (capacity, buffer.size() * 2));
            }

            const auto n = ::read (fd, buffer.data() + filled, buffer.size() - filled);

            // A read cut short by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                // Zero means end of file. Any other error, including EAGAIN from the non-blocking
                // descriptor, fails the read.
                ok = n == 0;
                break;
            }

            filled += (size_t) n;
        }

        // Filling all of maxBytes + 1 bytes means the file grew past the limit.
        ok = ok && filled <= (size_t) maxBytes;

        if (ok)
            out.append (buffer.data(), filled);
    }

    ::close (fd);
    return ok;
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock content;

    if (! readRegularFile (file, (juce::int64) maxXmlBytes, content))
        return nullptr;

    return parseXml (content.getData(), content.getSize());
}

namespace
{
// Recursion as deep as the element nests, which parseXml limits.
void deleteTextElements (juce::XmlElement& xml)
{
    // Deletes the text at this level first, so the recursion below only visits element children.
    xml.deleteAllTextElements();

    for (auto* child : xml.getChildIterator())
        deleteTextElements (*child);
}
} // namespace

juce::ValueTree toValueTree (juce::XmlElement& xml)
{
    // Changes the caller's element in place.
    deleteTextElements (xml);
    return juce::ValueTree::fromXml (xml);
}
} // namespace OutsideInput
