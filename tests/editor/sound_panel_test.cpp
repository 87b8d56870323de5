// The sound panel: its click-through switches, the reverse section and the five columns.
#include "SoundPanelRig.h"

namespace
{
using namespace sound_rig;
using tolvani::testing::pixelAt;
using tolvani::testing::snapshotOf;
using tolvani::testing::writeSnapshot;
using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// Panel colours used by the pixel checks.
const auto light = LumoraLookAndFeel::lightColour;
const auto dark = LumoraLookAndFeel::darkColour;

using SoundSwitchTest = SoundPanelTest;

// A switch bound to its parameter, drawn through the piano look-and-feel.
struct BoundSwitch
{
    // The attachment is built in the initialiser list after control has been moved in, so control
    // must stay declared before attachment.
    BoundSwitch (OrvelloAudioProcessor& processor, const juce::String& parameterID, std::unique_ptr<PianoToggleButton> s)
        : control (std::move (s)), attachment (processor.parameters, parameterID, *control)
    {
        // The piano look-and-feel reaches the switch through its parent.
        parent.setLookAndFeel (&lookAndFeel);
        parent.addAndMakeVisible (*control);
        parent.setSize (50, 50);
        control->setBounds (0, 0, 50, 50);
    }
    // The parent stops using the look-and-feel before the members are destroyed.
    ~BoundSwitch() { parent.setLookAndFeel (nullptr); }

    PianoLookAndFeel lookAndFeel;
    juce::Component parent;
    std::unique_ptr<PianoToggleButton> control;
    // Keeps switch and parameter in step both ways while the BoundSwitch lives.
    Attachment attachment;
};

struct SwitchCase
{
    const char* parameterID;
    bool loopButton;
    int numStates;
};

TEST_F (SoundSwitchTest, ClicksStepThroughTheStatesAndARightClickReturnsToTheFirst)
{
    auto processor = startProcessor (false);

    // The reverse mode switch has 5 states and the loop switch 3.
    for (const auto& c : { SwitchCase { "reversesamplers", false, 5 }, SwitchCase { "loop", true, 3 } })
    {
        SCOPED_TRACE (c.parameterID);
        BoundSwitch bound (*processor, c.parameterID,
                           c.loopButton ? std::make_unique<LoopButton>() : std::make_unique<PianoToggleButton>());
        auto& control = *bound.control;
        int changes = 0;
        // Counts value callbacks; each click that changes the value must fire one.
        control.onValueChange = [&changes] { ++changes; };

        // States run from 0 to numStates - 1.
        ASSERT_EQ (control.getMaximum(), c.numStates - 1);
        // One click past a full round: with 5 states clicks give 1, 2, 3, 4, 0, 1, so the last
        // state wraps to 0.
        for (int click = 1; click <= c.numStates + 1; ++click)
        {
            control.mouseDown (pressOn (control, leftButton));
            const int expected = click % c.numStates;
            EXPECT_EQ ((int) control.getValue(), expected) << "after click " << click;
            // The host parameter changes within the click, with no message loop needed.
            EXPECT_EQ ((int) plain (*processor, c.parameterID), expected) << "the host parameter follows at once";
        }
        EXPECT_EQ (changes, c.numStates + 1);

        // Control with the left button is an ordinary click; the right button returns to 0.
        control.mouseDown (pressOn (control, leftButton.withFlags (juce::ModifierKeys::ctrlModifier)));
        // The round ended at 1, so ctrl with the left button steps to 2 like a plain click.
        EXPECT_EQ ((int) control.getValue(), 2);
        control.mouseDown (pressOn (control, rightButton));
        EXPECT_EQ ((int) control.getValue(), 0);
        EXPECT_EQ ((int) plain (*processor, c.parameterID), 0);
        // A right click at state 0 stays at 0.
        control.mouseDown (pressOn (control, rightButton));
        EXPECT_EQ ((int) control.getValue(), 0);

        // Dragging, releasing and double-clicking change nothing.
        control.mouseDown (pressOn (control, leftButton));
        // The mouseDown above stepped to 1; the drag to (45, 2), the release and the double-click
        // below must leave it there.
        const auto drag = pressOn (control, leftButton, { 45.0f, 2.0f });
        control.mouseDrag (drag);
        control.mouseUp (drag);
        control.mouseDoubleClick (drag);
        EXPECT_EQ ((int) control.getValue(), 1);

        // Host changes reach the switch.
        setPlain (*processor, c.parameterID, (float) (c.numStates - 1));
        // Host changes arrive through the message loop, so the test waits rather than checking at
        // once.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return (int) control.getValue() == c.numStates - 1; }));
    }
}

TEST_F (SoundSwitchTest, ReverseSwitchDrawsOneIconPerState)
{
    auto processor = startProcessor (false);
    BoundSwitch bound (*processor, "reversesamplers", std::make_unique<PianoToggleButton>());
    auto& control = *bound.control;
    // The probe coordinates below are for this 20 x 20 size.
    control.setSize (20, 20);

    struct Probe
    {
        int x, y;
        bool icon;   // the icon colour, else the box colour
    };
    struct IconCase
    {
        int state;
        std::vector<Probe> probes;
    };

    // State 0: dark box, light outline and dot; the others: light box, dark icon.
    const std::vector<IconCase> cases {
        { 0, { { 4, 4, false }, { 1, 10, true }, { 18, 10, true }, { 10, 10, true }, { 7, 15, false } } },
        { 1, { { 4, 4, false }, { 10, 10, true }, { 10, 13, true }, { 10, 16, false } } },
        { 2, { { 5, 5, true }, { 14, 14, true }, { 4, 5, false }, { 15, 14, false }, { 14, 15, false } } },
        { 3, { { 10, 6, true }, { 10, 10, false }, { 10, 3, false } } },
        { 4, { { 10, 8, true }, { 10, 15, true }, { 5, 15, true }, { 5, 6, false }, { 15, 6, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("state " + std::to_string (c.state));
        // Synchronous notification so the switch has taken the state before the snapshot.
        control.setValue (c.state, juce::sendNotificationSync);
        const auto image = snapshotOf (control);
        const auto box = c.state == 0 ? dark : light;
        const auto icon = c.state == 0 ? light : dark;
        // Column 0 and row 0 stay transparent in every state, so the box is inset by at least one
        // pixel.
        EXPECT_EQ (pixelAt (image, { 0, 10 }).getAlpha(), 0) << "the left column stays free";
        EXPECT_EQ (pixelAt (image, { 10, 0 }).getAlpha(), 0) << "the top row stays free";
        for (const auto& p : c.probes)
            EXPECT_PIXEL (image, juce::Point<int> (p.x, p.y), p.icon ? icon : box, p.icon ? "icon" : "box");
    }
}

TEST_F (SoundSwitchTest, LoopSwitchShowsCircularArrowsThenATwoHeadedArrow)
{
    auto processor = startProcessor (false);
    BoundSwitch bound (*processor, "loop", std::make_unique<LoopButton>());
    auto& control = *bound.control;

    // The glyph as a mask: the pixels that are far from the fill colour.
    const auto glyphMask = [&control] (int state)
    {
        control.setValue (state, juce::sendNotificationSync);
        const auto image = snapshotOf (control);
        // State 0 fills dark and the others light; the outline at (1, 20) is light in every state.
        const auto fill = state > 0 ? light : dark;
        EXPECT_PIXEL (image, juce::Point<int> (3, 3), fill, "fill");
        EXPECT_PIXEL (image, juce::Point<int> (1, 20), light, "outline");
        writeSnapshot (image, "loop-switch-" + juce::String (state));

        std::vector<bool> mask;
        // Only the inside from 2 to 47 is compared, leaving out the outline; a tolerance of 60
        // separates glyph pixels from fill.
        for (int y = 2; y < 48; ++y)
            for (int x = 2; x < 48; ++x)
                mask.push_back (! tolvani::testing::coloursMatch (pixelAt (image, { x, y }), fill, 60));
        return mask;
    };

    // Off and on use opposite fills, so their masks compare the glyph's shape alone.
    const auto off = glyphMask (0), on = glyphMask (1), pingPong = glyphMask (2);
    const auto count = [] (const std::vector<bool>& m) { return (int) std::count (m.begin(), m.end(), true); };
    const auto differing = [] (const std::vector<bool>& a, const std::vector<bool>& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i] ? 1 : 0;
        return n;
    };

    EXPECT_GT (count (off), 100) << "a glyph is drawn";
    EXPECT_GT (count (pingPong), 100);
    // Edge pixels may round either way in the two colourings.
    EXPECT_LT (differing (off, on), count (on) / 10) << "off and on show the same glyph";
    // More than a third of on's glyph pixels must differ for ping-pong to count as another glyph.
    EXPECT_GT (differing (on, pingPong), count (on) / 3) << "ping-pong shows another glyph";
}

using ReverseSectionTest = SoundPanelTest;

struct ModeCase
{
    int mode;
    bool timeShown, syncedShown;
    const char* syncedQuarterText;
};

TEST_F (ReverseSectionTest, ShowsTheLengthSliderOfTheMode)
{
    auto processor = startProcessor (false);
    PianoLookAndFeel lookAndFeel;
    ReverseSlider section (*processor);
    section.setLookAndFeel (&lookAndFeel);
    section.setBounds (0, 0, 50, 260);
    int changes = 0;
    section.onChange = [&changes] { ++changes; };
    auto& modeSwitch = tolvani::testing::findById<PianoToggleButton> (section, "reversesamplers");
    auto& timeSlider = tolvani::testing::findById<PianoSlider> (section, "reversesamplelength");
    auto& syncedSlider = tolvani::testing::findById<PianoSlider> (section, "reversesamplelengthbpm");

    // Both length sliders share one place under the switch; at most one is shown at a time.
    EXPECT_EQ (modeSwitch.getBounds(), juce::Rectangle<int> (0, 2, 50, 50));
    EXPECT_EQ (timeSlider.getBounds(), juce::Rectangle<int> (0, 60, 50, 200));
    EXPECT_EQ (syncedSlider.getBounds(), juce::Rectangle<int> (0, 60, 50, 200));

    const auto check = [&] (const ModeCase& c)
    {
        // A hidden slider is also disabled and fully transparent, a shown one enabled and opaque.
        for (auto [slider, shown] : { std::pair { &timeSlider, c.timeShown }, std::pair { &syncedSlider, c.syncedShown } })
        {
            EXPECT_EQ (slider->isVisible(), shown);
            EXPECT_EQ (slider->isEnabled(), shown);
            EXPECT_EQ (slider->getAlpha(), shown ? 1.0f : 0.0f);
        }
        EXPECT_EQ (syncedSlider.getTextFromValue (0.25), c.syncedQuarterText);
    };

    // Mode 0 shows no slider, 1 the time slider, 2 to 4 the synced one; a quarter reads "1/4",
    // "1/4." and "1/4t" in modes 2, 3 and 4.
    const ModeCase cases[] { { 0, false, false, "1/4" }, { 1, true, false, "1/4" }, { 2, false, true, "1/4" },
                             { 3, false, true, "1/4." }, { 4, false, true, "1/4t" } };

    // From the host: each mode in turn.
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("host sets mode " + std::to_string (c.mode));
        setPlain (*processor, "reversesamplers", (float) c.mode);
        // Waits until the host value has reached the switch.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return (int) modeSwitch.getValue() == c.mode; }));
        check (c);
    }

    // By clicks: 4 wraps to 0, then each click one mode on; every mode change tells the owner.
    changes = 0;
    // The host loop left mode 4, so the first click wraps to 0 and the next four give 1 to 4, the
    // order of cases.
    for (int click = 0; click < 5; ++click)
    {
        const auto& c = cases[click];
        SCOPED_TRACE ("clicked to mode " + std::to_string (c.mode));
        modeSwitch.mouseDown (pressOn (modeSwitch, leftButton));
        check (c);
        EXPECT_EQ (changes, click + 1);
    }

    // A right click returns to mode 0, and the parameter follows.
    modeSwitch.mouseDown (pressOn (modeSwitch, rightButton));
    check (cases[0]);
    EXPECT_EQ ((int) plain (*processor, "reversesamplers"), 0);

    // Length changes tell the owner too; the time slider shows seconds.
    changes = 0;
    timeSlider.setValue (0.5, juce::sendNotificationSync);
    syncedSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (changes, 2);
    // Below a second the time shows in milliseconds, otherwise in seconds with two decimals.
    EXPECT_EQ (timeSlider.getTextFromValue (0.5), "500ms");
    EXPECT_EQ (timeSlider.getTextFromValue (1.5), "1.50s");
    section.setLookAndFeel (nullptr);
}

TEST_F (ReverseSectionTest, DashedFrameAroundTheSliders)
{
    auto processor = startProcessor (false);
    ReverseSlider section (*processor);
    // Frame colour: light at alpha 0xb2; where a row of dashes crosses a column the colour is laid
    // twice, and two 0xb2 layers give about 1 - 0.3 x 0.3 = 0.91, alpha near 232, well past 0xb2 +
    // 8.
    const auto frame = light.withAlpha ((juce::uint8) 0xb2);

    struct FrameCase
    {
        int height;
        std::vector<juce::Point<int>> dashes, gaps;
    };

    // With sliders at y 60, the column at x 1 has dashes on rows 61-62, 65-66 and so on, with
    // 63-64 empty, and row 61 has dashes at x 1-2, 5-6 up to 45-46; the right column is at x 48.
    const std::vector<FrameCase> cases {
        // Sliders at (0, 60, 50, 200): dashes 2 px long every 4 px from row and column 1 of the frame.
        { 260,
          { { 1, 62 }, { 1, 65 }, { 1, 66 }, { 1, 257 }, { 48, 62 }, { 48, 257 }, { 5, 61 }, { 45, 61 },
            { 46, 61 }, { 45, 258 }, { 46, 258 }, { 2, 258 } },
          { { 1, 63 }, { 1, 64 }, { 1, 259 }, { 1, 60 }, { 3, 61 }, { 47, 61 }, { 47, 258 }, { 49, 100 }, { 0, 100 },
            { 20, 100 } } },
        // 40 high: sliders (0, 50, 50, 0); no vertical dashes, only the dashed rows 50 and 51.
        { 40, { { 1, 50 }, { 2, 51 }, { 45, 50 }, { 46, 51 } }, { { 3, 50 }, { 1, 52 }, { 1, 49 }, { 48, 52 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("height " + std::to_string (c.height));
        // Each case resizes the one section and repaints it into a new image.
        section.setBounds (0, 0, 50, c.height);

        // Painted into a taller image: the rows of a short section lie below its bottom edge.
        juce::Image image (juce::Image::ARGB, 50, 270, true);
        {
            juce::Graphics g (image);
            // paint is called directly, so only the frame is drawn, onto a transparent image.
            section.paint (g);
        }
        for (const auto& p : c.dashes)
            EXPECT_PIXEL (image, p, frame, "dash");
        for (const auto& p : c.gaps)
            EXPECT_EQ (pixelAt (image, p).getAlpha(), 0) << "gap at " << p.toString();
    }

    // Where a row of dashes crosses a column of dashes, the corner is drawn twice.
    EXPECT_GT (pixelAt ([&] { section.setBounds (0, 0, 50, 260); return snapshotOf (section); }(), { 1, 61 }).getAlpha(), 0xb2 + 8);
}

using SoundPanelLayoutTest = SoundPanelTest;

TEST_F (SoundPanelLayoutTest, FiveStyledColumnsOfLabelAndControl)
{
    install (numberedSets (3));
    auto processor = startProcessor();
    PanelUnderTest ui (*processor);
    auto& panel = ui.panel;
    const SoundPanelParts parts (panel);

    struct ColumnCase
    {
        const char* labelName;
        const char* labelText;
        juce::Component* control;
        juce::Rectangle<int> controlBounds;
    };
    // Columns are 100 px wide and every control starts 120 px down: the list is 90 wide at x 5,
    // the others 50 wide at 100i + 25.
    const ColumnCase columns[] {
        { "samplesetLabel", "sound", &parts.sampleSetList, { 5, 120, 90, 260 } },
        { "startlabel", "start", &parts.startColumn, { 125, 120, 50, 260 } },
        { "toneshiftLabel", "tone", &parts.toneSlider, { 225, 120, 50, 260 } },
        { "reverseLabel", "reverse", &parts.reverseSlider, { 325, 120, 50, 260 } },
        { "outputvolLabel", "volume", &parts.volumeSlider, { 425, 120, 50, 260 } },
    };

    const auto image = snapshotOf (panel);
    writeSnapshot (image, "sound-panel");

    for (int i = 0; i < 5; ++i)
    {
        const auto& c = columns[i];
        SCOPED_TRACE (c.labelName);
        // The labels are held in column order.
        auto* label = parts.labels[(size_t) i];
        EXPECT_EQ (label->getName(), c.labelName);
        EXPECT_EQ (label->getText(), c.labelText);
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (100 * i, 0, 100, 100));
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ ((int) label->getProperties()["fontHeight"], 24);
        EXPECT_EQ (c.control->getParentComponent(), &panel);
        EXPECT_EQ (c.control->getBounds(), c.controlBounds);

        // Light columns (0, 2, 4): dark text, controls drawn dark on light.
        const bool onLight = i % 2 == 0;
        // Column parity decides both the background and the isDark property.
        EXPECT_EQ ((bool) label->getProperties()["textDark"], onLight);
        EXPECT_EQ ((bool) c.control->getProperties()["isDark"], onLight);
        EXPECT_TRUE (c.control->getProperties().contains ("isDark"));
        // Probes just inside the column's top-left and bottom-right corners.
        EXPECT_PIXEL (image, juce::Point<int> (100 * i + 2, 110), onLight ? light : dark, "column background");
        EXPECT_PIXEL (image, juce::Point<int> (100 * i + 97, 395), onLight ? light : dark, "column background");
    }

    // Inside the start column: the slider above a 10 px gap and the loop switch.
    EXPECT_EQ (parts.startSlider.getBounds(), juce::Rectangle<int> (0, 0, 50, 200));
    // Start column: a 200 px slider, a 10 px gap and a 50 px loop switch, 260 in all.
    EXPECT_EQ (parts.loopButton.getBounds(), juce::Rectangle<int> (0, 210, 50, 50));
    // The start slider carries no isDark property of its own.
    EXPECT_FALSE (parts.startSlider.getProperties().contains ("isDark"));
    EXPECT_TRUE ((bool) parts.toneSlider.getProperties()["centred"]);

    for (auto* slider : { &parts.startSlider, &parts.toneSlider, &parts.volumeSlider })
    {
        EXPECT_EQ (slider->getSliderStyle(), juce::Slider::LinearBarVertical);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    // A value change lays the panel out again without moving anything.
    parts.toneSlider.setValue (-7, juce::sendNotificationSync);
    // Setting the tone value lays the panel out again, and the bounds must come out the same.
    EXPECT_EQ (parts.toneSlider.getBounds(), columns[2].controlBounds);
    EXPECT_EQ (parts.startSlider.getBounds(), juce::Rectangle<int> (0, 0, 50, 200));
}

struct SizeCase
{
    int width, height;
    juce::Rectangle<int> label4, control2, list;
};

TEST_F (SoundPanelLayoutTest, LayoutAtOtherSizes)
{
    auto processor = startProcessor (false);
    PanelUnderTest ui (*processor);
    const SoundPanelParts parts (ui.panel);

    // At width 503 the columns stay 100 wide; at heights 100 and 0 the controls keep their 260 px
    // and move up to y -160 and -260, and at height 0 the labels are 0 high.
    for (const auto& c : { SizeCase { 503, 400, { 400, 0, 100, 100 }, { 225, 120, 50, 260 }, { 5, 120, 90, 260 } },
                           SizeCase { 500, 100, { 400, 0, 100, 100 }, { 225, -160, 50, 260 }, { 5, -160, 90, 260 } },
                           SizeCase { 500, 0, { 400, 0, 100, 0 }, { 225, -260, 50, 260 }, { 5, -260, 90, 260 } } })
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        ui.panel.setSize (c.width, c.height);
        EXPECT_EQ (parts.labels[4]->getBounds(), c.label4);
        EXPECT_EQ (parts.toneSlider.getBounds(), c.control2);
        EXPECT_EQ (parts.sampleSetList.getBounds(), c.list);
    }
}

TEST_F (SoundPanelLayoutTest, ValueTextsOfTheControls)
{
    auto processor = startProcessor (false);
    PanelUnderTest ui (*processor);
    auto& panel = ui.panel;
    const SoundPanelParts parts (panel);

    struct TextCase
    {
        juce::Slider* slider;
        double value;
        const char* text;
    };
    // Volume -60 shows "-inf"; start times below a second show in ms, others in seconds; the loop
    // switch's text names its state.
    for (const auto& c : { TextCase { &parts.volumeSlider, -60.0, "-inf" }, TextCase { &parts.volumeSlider, -3.5, "-3.50db" },
                           TextCase { &parts.volumeSlider, 0.0, "0.00db" }, TextCase { &parts.startSlider, 0.0, "0ms" },
                           TextCase { &parts.startSlider, 0.25, "250ms" }, TextCase { &parts.startSlider, 1.5, "1.50s" },
                           TextCase { &parts.toneSlider, -12.0, "-12" }, TextCase { &parts.toneSlider, 7.0, "7" },
                           TextCase { &parts.loopButton, 0.0, "loop tails off" },
                           TextCase { &parts.loopButton, 2.0, "loop tails ping-pong" } })
        EXPECT_EQ (c.slider->getTextFromValue (c.value), c.text);

    // Typed texts with units read back: "-6db" as -6 and "120ms" as 0.12 seconds.
    EXPECT_NEAR (parts.volumeSlider.getValueFromText ("-6db"), -6.0, 1.0e-6);
    EXPECT_NEAR (parts.startSlider.getValueFromText ("120ms"), 0.12, 1.0e-6);

    // Host automation reaches the controls.
    setPlain (*processor, "outputvol", -60.0f);
    setPlain (*processor, "toneshift", -12.0f);
    // Host automation arrives through messages, so the test waits for both sliders.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return parts.volumeSlider.getValue() == -60.0 && parts.toneSlider.getValue() == -12.0; }));
    EXPECT_EQ (parts.volumeSlider.getTextFromValue (parts.volumeSlider.getValue()), "-inf");
}
} // namespace
