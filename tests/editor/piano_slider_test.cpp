// The type-in box of the piano slider (its text, its keys and its life apart from the slider)
// and the vertical drags of the ADSR slider.
#include "editor/EditorRig.h"
#include "editor/GuiTestSupport.h"
#include "editor/TypeInBox.h"
#include "plugin/editor/ADSRSlider.h"
#include "plugin/editor/LumoraLookAndFeel.h"
#include "plugin/editor/PianoLookAndFeel.h"
#include "plugin/editor/PianoPanel.h"
#include "plugin/editor/PianoSlider.h"
#include "plugin/editor/StylingProperties.h"
#include "plugin/editor/ValueTextEditor.h"
#include "plugin/editor/ValueTexts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace tolvani::testing;
using namespace type_in;

juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                             juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, downPosition, now, 1, position != downPosition);
}

void press (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    component.mouseDown (mouseEvent (component, position, mods, position));
}

const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

// A panel as the editor builds one: the look-and-feel is a member made after the controls,
// detached first thing in the destructor and destroyed before the controls.
struct Panel : juce::Component
{
    Panel()
    {
        slider.setRange (0.0, 10.0);
        slider.valueFromTextFunction = [] (const juce::String& text) { return static_cast<double> (timeInput (text)); };
        addAndMakeVisible (slider);
        slider.setBounds (20, 20, 100, 20);
        setSize (200, 100);
        setLookAndFeel (look.get());
    }

    ~Panel() override { setLookAndFeel (nullptr); }

    PianoSlider slider;
    std::unique_ptr<PianoLookAndFeel> look = std::make_unique<PianoLookAndFeel>();
};

class TypeInBoxTest : public ::testing::Test
{
protected:
    TypeInBoxTest() { juce::LookAndFeel::setDefaultLookAndFeel (&windowLook); }

    ~TypeInBoxTest() override
    {
        if (auto* box = findTypeInBox())
            box->dismiss();
        boxIsGone();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    ValueTextEditor* openBox (juce::Slider& target)
    {
        press (target, { 50.0f, 10.0f }, rightButton);
        return editorOf (findTypeInBox());
    }

    LumoraLookAndFeel windowLook;
    std::unique_ptr<Panel> panel = std::make_unique<Panel>();
    std::unique_ptr<DesktopWindow> window = std::make_unique<DesktopWindow> (*panel);
    PianoSlider& slider = panel->slider;
};

TEST_F (TypeInBoxTest, RightClickOpensAStyledEmptyBoxAboveTheSlider)
{
    slider.getProperties().set (StylingProperties::isDark, true);
    auto* editor = openBox (slider);
    ASSERT_NE (editor, nullptr);
    auto* box = findTypeInBox();

    EXPECT_TRUE (editor->isEmpty());
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (80, 30));
    EXPECT_EQ (box->getBounds().getWidth(), 80) << "the box hugs its editor";
    EXPECT_EQ (box->getScreenBounds().getCentreX(), slider.getScreenBounds().getCentreX());
    EXPECT_LT (box->getScreenBounds().getY(), slider.getScreenY());
    EXPECT_TRUE (static_cast<bool> (editor->getProperties()[StylingProperties::isDark]));
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), LumoraLookAndFeel::darkColour);
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), LumoraLookAndFeel::darkColour);
    EXPECT_EQ (&box->getLookAndFeel(), &slider.getLookAndFeel());

    type (*editor, "2.5");
    const auto image = snapshotOf (*box);
    writeSnapshot (image, "type-in-box");
    EXPECT_PIXEL (image, juce::Point<int> (2, 15), LumoraLookAndFeel::lightColour, "light fill of a dark slider's box");
    EXPECT_PIXEL (image, juce::Point<int> (0, 15), LumoraLookAndFeel::darkColour, "frame");
}

TEST_F (TypeInBoxTest, NoBoxForALeftClickWithControlOrADisabledSlider)
{
    press (slider, { 50.0f, 10.0f }, leftButton.withFlags (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (findTypeInBox(), nullptr);

    slider.setEnabled (false);
    press (slider, { 50.0f, 10.0f }, rightButton);
    EXPECT_EQ (findTypeInBox(), nullptr);
}

TEST_F (TypeInBoxTest, TypedTextIsReadByTheSlidersReader)
{
    enum class Key { returnKey, escapeKey, focusLoss };
    const struct
    {
        const char* text;
        Key key;
        double value;
        bool closes;
    } cases[] = {
        { "2", Key::returnKey, 2.0, true },
        { "250ms", Key::escapeKey, 0.25, true }, // Escape applies too: there is no cancel key
        { "3", Key::focusLoss, 3.0, false },
        { "25", Key::returnKey, 10.0, true },   // limited to the range
        { "inf", Key::returnKey, 10.0, true },
        { "-inf", Key::returnKey, 0.0, true },
        { "nan", Key::returnKey, 5.0, true },   // not-a-number never reaches the value
        { "inf - inf", Key::returnKey, 5.0, true },
    };

    for (const auto& c : cases)
    {
        slider.setValue (5.0, juce::dontSendNotification);
        auto* editor = openBox (slider);
        ASSERT_NE (editor, nullptr) << c.text;
        type (*editor, c.text);

        if (c.key == Key::returnKey)
            editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        else if (c.key == Key::escapeKey)
            editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            editor->onFocusLost();

        EXPECT_TRUE (runMessageLoopUntil ([&] { return slider.getValue() == c.value; }, 1000))
            << c.text << " gave " << slider.getValue();
        if (c.closes)
            EXPECT_TRUE (boxIsGone()) << c.text;
        else
            EXPECT_NE (findTypeInBox(), nullptr) << c.text;

        if (auto* box = findTypeInBox())
            box->dismiss();
        ASSERT_TRUE (boxIsGone());
    }
}

TEST_F (TypeInBoxTest, EmptyTextKeepsTheBoxOpenAndTheLastTextIsAppliedAgain)
{
    auto* editor = openBox (slider);
    ASSERT_NE (editor, nullptr);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoop (50);
    ASSERT_NE (findTypeInBox(), nullptr) << "Return without any typed text closed the box";
    EXPECT_EQ (slider.getValue(), 0.0);

    type (*editor, "2");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (boxIsGone());
    slider.setValue (7.0, juce::dontSendNotification);

    editor = openBox (slider);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isEmpty());
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return slider.getValue() == 2.0; }));
    EXPECT_TRUE (boxIsGone());
}

TEST_F (TypeInBoxTest, BoxWithoutReaderClosesAndLeavesTheValue)
{
    slider.valueFromTextFunction = nullptr;
    slider.setValue (4.0, juce::dontSendNotification);
    auto* editor = openBox (slider);
    ASSERT_NE (editor, nullptr);
    type (*editor, "2");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (boxIsGone());
    EXPECT_EQ (slider.getValue(), 4.0);
}

TEST_F (TypeInBoxTest, BoxOutlivingItsSliderIsDismissedAndHarmless)
{
    // The window closes while the box is open: panel, look-and-feel and slider go first.
    for (const auto& keyAfterwards : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey) })
    {
        if (panel == nullptr)
        {
            panel = std::make_unique<Panel>();
            window = std::make_unique<DesktopWindow> (*panel);
        }

        auto* editor = openBox (panel->slider);
        ASSERT_NE (editor, nullptr);
        juce::Component::SafePointer<ValueTextEditor> safeEditor (editor);
        type (*editor, "1");

        window.reset();
        panel.reset();

        // Typing and a key that arrive before the box has gone reach no slider.
        if (safeEditor != nullptr)
        {
            safeEditor->insertTextAtCaret ("5");
            safeEditor->keyPressed (keyAfterwards);
            if (safeEditor != nullptr && safeEditor->onFocusLost)
                safeEditor->onFocusLost();
        }
        EXPECT_TRUE (boxIsGone());
    }
}

TEST_F (TypeInBoxTest, SliderKeepsItsTextAfterTheBoxHasGone)
{
    auto* editor = openBox (slider);
    ASSERT_NE (editor, nullptr);
    type (*editor, "42");
    findTypeInBox()->dismiss();
    ASSERT_TRUE (boxIsGone());
    EXPECT_EQ (slider.getTextValue().toString(), "42");
}

// ADSR slider: range 0..1, 100 pixels wide, the default drag sensitivity of 250 pixels.
class ADSRSliderTest : public ::testing::Test
{
protected:
    ADSRSliderTest()
    {
        slider.setRange (0.0, 1.0);
        slider.setSize (100, 20);
    }

    void drag (float fromY, float toY, juce::ModifierKeys mods = leftButton)
    {
        slider.mouseDrag (mouseEvent (slider, { 50.0f, toY }, mods, { 50.0f, fromY }));
    }

    ADSRSlider slider;
};

TEST_F (ADSRSliderTest, VerticalDragsMoveTheValueByProportionOfLength)
{
    const struct
    {
        double start;
        float dy; // mouse movement, negative is upwards
        bool shift;
        double value;
    } cases[] = {
        { 0.0, 0.0f, false, 0.0 },
        { 0.0, -250.0f, false, 1.0 },
        { 0.0, -400.0f, false, 1.0 }, // clamped at the maximum
        { 0.0, -250.0f, true, 0.25 },
        { 0.5, 25.0f, false, 0.4 },
        { 0.5, 100.0f, true, 0.4 },
        { 0.5, 1000.0f, false, 0.0 },
        { 0.5, -0.5f, false, 0.5 },   // half a pixel rounds to even: no movement
        { 0.5, -1.5f, false, 0.508 }, // one and a half pixels round to 2
        { 0.5, -200.0f, false, 1.0 }, // horizontal position plays no part; the width neither
    };

    for (const auto& c : cases)
    {
        slider.setValue (c.start, juce::dontSendNotification);
        press (slider, { 50.0f, 10.0f }, leftButton);
        EXPECT_EQ (slider.getValue(), c.start) << "a press alone changes nothing";
        drag (10.0f, 10.0f + c.dy, c.shift ? leftButton.withFlags (juce::ModifierKeys::shiftModifier) : leftButton);
        EXPECT_NEAR (slider.getValue(), c.value, 1.0e-6) << "from " << c.start << " by " << c.dy << " shift " << c.shift;
    }
}

TEST_F (ADSRSliderTest, ShiftMidDragRescalesTheWholeOffset)
{
    slider.setValue (0.0, juce::dontSendNotification);
    press (slider, { 50.0f, 200.0f }, leftButton);
    drag (200.0f, 100.0f);
    EXPECT_NEAR (slider.getValue(), 0.4, 1.0e-6);
    drag (200.0f, 100.0f, leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (slider.getValue(), 0.1, 1.0e-6);
}

TEST_F (ADSRSliderTest, SkewedRangeIsFollowedThroughTheSlidersConversions)
{
    slider.setNormalisableRange (juce::NormalisableRange<double> (0.0, 5.0, 0.0, 0.3));
    slider.setValue (0.0, juce::dontSendNotification);
    press (slider, { 50.0f, 200.0f }, leftButton);
    drag (200.0f, 75.0f);
    EXPECT_NEAR (slider.getValue(), slider.proportionOfLengthToValue (0.5), 1.0e-6);
}

TEST_F (ADSRSliderTest, LabelShowsTheValueTextOverTheBar)
{
    slider.textFromValueFunction = [] (double v) { return percentDisplay (static_cast<float> (v)); };
    slider.setValue (0.5, juce::dontSendNotification);
    PianoLookAndFeel look;
    slider.setLookAndFeel (&look);
    const auto image = snapshotOf (slider);
    slider.setLookAndFeel (nullptr);

    EXPECT_EQ (slider.getValueLabel().getText(), "50%");
    EXPECT_EQ (slider.getValueLabel().getBounds(), juce::Rectangle<int> (5, 0, 95, 20));
    EXPECT_PIXEL (image, juce::Point<int> (3, 3), juce::Colour (0xff638461u), "bar");
    EXPECT_PIXEL (image, juce::Point<int> (90, 3), LumoraLookAndFeel::darkColour, "track");
    EXPECT_PIXEL (image, juce::Point<int> (90, 1), LumoraLookAndFeel::darkColour, "no frame");

    slider.textFromValueFunction = nullptr;
    slider.setValue (0.123456789, juce::dontSendNotification);
    snapshotOf (slider);
    EXPECT_EQ (slider.getValueLabel().getText(), "0.123457");

    slider.setSize (5, 20);
    EXPECT_EQ (slider.getValueLabel().getWidth(), 0);
}
} // namespace

namespace
{
TEST (ValuePopup, BubbleIsADarkRectangleAboveTheSlider)
{
    LumoraLookAndFeel windowLook;
    juce::LookAndFeel::setDefaultLookAndFeel (&windowLook);
    {
        Panel panel;
        panel.slider.setBounds (50, 60, 100, 20);
        panel.slider.textFromValueFunction = [] (double v) { return dbDisplay (static_cast<float> (v)); };
        panel.slider.setValue (6.0, juce::dontSendNotification);
        panel.slider.setPopupDisplayEnabled (true, true, &panel, 2000);
        DesktopWindow window (panel);

        press (panel.slider, { 50.0f, 10.0f }, leftButton); // the framework shows the bubble while dragging
        juce::BubbleComponent* bubble = nullptr;
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            for (auto* child : panel.getChildren())
                if ((bubble = dynamic_cast<juce::BubbleComponent*> (child)) != nullptr)
                    return true;
            return false;
        }));

        const auto image = snapshotOf (panel);
        writeSnapshot (image, "value-popup");
        // Down the slider's centre column: the bubble's light frame, its dark body, the frame again,
        // all above the slider.
        const auto x = panel.slider.getBounds().getCentreX();
        std::vector<juce::Colour> column;
        int lowestBubbleRow = -1;
        for (int y = 0; y < panel.slider.getY(); ++y)
        {
            const auto colour = image.getPixelAt (x, y);
            if (colour.getAlpha() == 0xff && (column.empty() || column.back() != colour))
                column.push_back (colour);
            if (colour.getAlpha() == 0xff)
                lowestBubbleRow = y;
        }
        ASSERT_GE (column.size(), 3u);
        EXPECT_PIXEL (image, juce::Point<int> (x, lowestBubbleRow), LumoraLookAndFeel::lightColour, "bubble frame");
        EXPECT_TRUE (coloursMatch (column.front(), LumoraLookAndFeel::lightColour)) << "bubble frame";
        EXPECT_TRUE (std::find (column.begin(), column.end(), LumoraLookAndFeel::darkColour) != column.end())
            << "bubble body";
        EXPECT_LT (lowestBubbleRow, panel.slider.getY());
        EXPECT_NEAR (bubble->getBounds().getCentreX(), x, 2);
        EXPECT_TRUE (bubble->isShowing());
        panel.slider.mouseUp (mouseEvent (panel.slider, { 50.0f, 10.0f }, leftButton, { 50.0f, 10.0f }));
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace

namespace
{
TEST (TypeInBoxInTheWindow, ClosingTheEditorDismissesTheBoxAndTypingLaterReachesNothing)
{
    EditorRig rig;
    auto& panel = findOne<PianoPanel> (rig.openEditor());
    auto slider = std::make_unique<PianoSlider>();
    slider->setRange (0.0, 10.0);
    slider->valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    panel.addAndMakeVisible (*slider);
    slider->setBounds (10, 10, 100, 20);

    press (*slider, { 50.0f, 10.0f }, rightButton);
    juce::Component::SafePointer<ValueTextEditor> editor (editorOf (findTypeInBox()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&findTypeInBox()->getLookAndFeel(), &panel.getLookAndFeel());
    type (*editor, "4");

    rig.closeEditor(); // the panel and its look-and-feel go; the box may not draw through it any more
    slider.reset();

    if (editor != nullptr)
    {
        editor->insertTextAtCaret ("5");
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }
    EXPECT_TRUE (boxIsGone());
}
} // namespace
