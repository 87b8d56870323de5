/*
 * Builds page addresses on the site set at build time and opens them, either in the default
 * browser or through the function that tests store in a function-local static.
 */
#include "WebBrowser.h"

#include <utility>

namespace WebBrowser
{
namespace
{
std::function<void (const juce::URL&)>& testOpener()
{
    static std::function<void (const juce::URL&)> opener;
    return opener;
}
} // namespace

juce::String siteAddress()
{
    return juce::String (TOLVANI_WEB_SITE).trimCharactersAtEnd ("/");
}

juce::URL sitePage (const juce::String& path)
{
    return juce::URL (siteAddress() + path);
}

void open (const juce::URL& url)
{
    if (const auto& opener = testOpener())
        opener (url);
    else
        url.launchInDefaultBrowser();
}

void setOpenerForTesting (std::function<void (const juce::URL&)> opener)
{
    testOpener() = std::move (opener);
}
} // namespace WebBrowser
