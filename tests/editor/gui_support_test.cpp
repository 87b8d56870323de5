// The test program's own helpers: a window on the X display, probes, snapshots, assertions.
#include "editor/GuiTestSupport.h"

namespace
{
using namespace tolvani::testing;

class TwoColours final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::blue);
        g.fillRect (getLocalBounds().removeFromRight (getWidth() / 2));
    }
};

// TwoColours gives a known picture: white on the left half and blue on the right. On the 120-wide
// component, removeFromRight (60) covers x 60 to 119, so the probe at x 110 falls in the blue and
// the probe at x 10 in the white.
TEST (GuiSupport, ComponentOnTheDesktopIsProbedAndWrittenAsPng)
{
    TwoColours component;
    component.setSize (120, 40);
    DesktopWindow window (component);
    // A null peer means the window could not open on an X display, so the test stops here instead
    // of probing an empty snapshot.
    ASSERT_NE (component.getPeer(), nullptr) << "no X display";

    const auto image = snapshotOf (component);
    ASSERT_EQ (image.getBounds(), component.getLocalBounds());
    EXPECT_PIXEL (image, juce::Point<int> (10, 20), juce::Colours::white, "left half");
    EXPECT_PIXEL (image, juce::Point<int> (110, 20), juce::Colours::blue, "right half");

    // The PNG is read back from disk and probed again, so the check covers the stored pixels and
    // not just that a file was written.
    const auto file = writeSnapshot (image, "gui-support");
    const auto readBack = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (readBack.isValid());
    EXPECT_PIXEL (readBack, juce::Point<int> (110, 20), juce::Colours::blue, "written picture");
}

TEST (GuiSupport, JuceAssertionsAreLogged)
{
#if JUCE_DEBUG || JUCE_LOG_ASSERTIONS
    // Drains whatever earlier code logged, so the size check below counts only the entry raised by
    // the jassertfalse on the next line, whose text is expected to name this file.
    takeAssertions();
    jassertfalse;
    const auto logged = takeAssertions();
    ASSERT_EQ (logged.size(), 1u);
    EXPECT_TRUE (logged.front().contains ("gui_support_test.cpp"));
#else
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
}
} // namespace
