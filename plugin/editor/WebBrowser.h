#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Every web page the editor opens goes through here, so that tests can record the address
// instead of starting a browser.
namespace WebBrowser
{
// The maker's web site (a build setting), without a trailing slash.
juce::String siteAddress();

// The page on the maker's web site at the path (starting with "/"; empty for the home page).
juce::URL sitePage (const juce::String& path = {});

// Opens the address in the default browser, or hands it to the opener set for testing.
// A failure to open it is ignored.
void open (const juce::URL& url);

// Tests only: the function that receives every opened address; an empty one restores the browser.
void setOpenerForTesting (std::function<void (const juce::URL&)> opener);
} // namespace WebBrowser
