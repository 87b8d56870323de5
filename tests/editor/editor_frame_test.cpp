// The window frame: sizes and layouts, the toolbar's switches, the link and the update notice,
// the look-and-feels' life.
#include "editor/EditorRig.h"
#include "plugin/editor/LumoraLookAndFeel.h"
#include "plugin/editor/PianoDynamicsEditorPanel.h"
#include "plugin/editor/PianoPanel.h"
#include "plugin/editor/PianoSettingsEditorPanel.h"
#include "plugin/editor/PianoSoundEditorPanel.h"
#include "plugin/editor/PianoToolbar.h"
#include "plugin/editor/StylingProperties.h"
#include "plugin/editor/TolvaniLabel.h"

namespace
{
using namespace tolvani::testing;
using Rect = juce::Rectangle<int>;

const auto light = LumoraLookAndFeel::lightColour;
const auto dark = LumoraLookAndFeel::darkColour;

// The toolbar's two switches are told apart by component name, "dynamics" or "settings".
juce::TextButton& switchNamed (juce::Component& root, const juce::String& name)
{
    return findOne<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getName() == name; });
}

TolvaniLabel& linkLabel (juce::Component& root) { return findOne<TolvaniLabel> (root); }

juce::Label& versionLabel (juce::Component& root)
{
    // The panels hold labels too: look inside the toolbar.
    auto& toolbar = dynamic_cast<PianoToolbar*> (&root) != nullptr ? root : findOne<PianoToolbar> (root);
    // The version label is the toolbar's plain Label; TolvaniLabel, the link, derives from Label
    // and is excluded here.
    return findOne<juce::Label> (toolbar, [] (juce::Label& l) { return dynamic_cast<TolvaniLabel*> (&l) == nullptr; });
}

// Calls mouseDown directly with a built event at (0, 0) and the given buttons, so no real pointer
// is involved; the click count is 1.
void pressMouseOn (juce::Component& c, juce::ModifierKeys buttons)
{
    const auto now = juce::Time::getCurrentTime();
    c.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, buttons, 0.0f, 0.0f, 0.0f,
                                   0.0f, 0.0f, &c, &c, now, {}, now, 1, false));
}

void click (juce::Button& button)
{
    button.triggerClick();
    runMessageLoop (20);
}

struct Layout
{
    bool showDynamics, showSettings;
    int width;
    Rect sound, dynamics, settings, toolbar;
};

// The height is always 430: a 400-high row of panels over a 30-high toolbar. The sound panel is
// 500 wide, dynamics adds 500 and settings adds 150, giving widths 500, 650, 1000 and 1150.
const Layout layouts[] = {
    { false, false, 500, { 0, 0, 500, 400 }, {}, {}, { 0, 400, 500, 30 } },
    { false, true, 650, { 0, 0, 500, 400 }, {}, { 500, 0, 150, 400 }, { 0, 400, 650, 30 } },
    { true, false, 1000, { 0, 0, 500, 400 }, { 500, 0, 500, 400 }, {}, { 0, 400, 1000, 30 } },
    { true, true, 1150, { 0, 0, 500, 400 }, { 500, 0, 500, 400 }, { 1000, 0, 150, 400 }, { 0, 400, 1150, 30 } },
};

void expectLayout (OrvelloAudioProcessorEditor& editor, const Layout& layout)
{
    SCOPED_TRACE ("layout " + std::to_string (layout.width));
    EXPECT_EQ (editor.getLocalBounds(), Rect (layout.width, 430));
    auto& panel = findOne<PianoPanel> (editor);
    EXPECT_EQ (panel.getBounds(), Rect (layout.width, 430));
    EXPECT_EQ (findOne<PianoSoundEditorPanel> (editor).getBounds(), layout.sound);
    auto& dynamics = findOne<PianoDynamicsEditorPanel> (editor);
    EXPECT_EQ (dynamics.getBounds(), layout.dynamics);
    EXPECT_EQ (dynamics.isVisible(), layout.showDynamics);
    auto& settings = findOne<PianoSettingsEditorPanel> (editor);
    EXPECT_EQ (settings.getBounds(), layout.settings);
    EXPECT_EQ (settings.isVisible(), layout.showSettings);
    EXPECT_EQ (findOne<PianoToolbar> (editor).getBounds(), layout.toolbar);
    EXPECT_EQ (switchNamed (editor, "dynamics").getToggleState(), layout.showDynamics);
    EXPECT_EQ (switchNamed (editor, "settings").getToggleState(), layout.showSettings);
}

TEST (EditorFrame, FirstEditorOpensAt500x430WithTheSoundPanelAndTheLink)
{
    EditorRig rig;
    auto& editor = rig.openEditor();
    expectLayout (editor, layouts[0]);
    // The first editor opens with neither extra panel shown, at width 500, and cannot be resized.
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (rig.window->getLocalBounds(), Rect (500, 430));

    // The version text is built from "v2.0" and the OS name, but it stays hidden until the
    // settings switch is clicked in this editor.
    EXPECT_FALSE (versionLabel (editor).isVisible());
    EXPECT_EQ (versionLabel (editor).getText(), "v2.0 - " + juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (linkLabel (editor).getText(), juce::String (TOLVANI_WEB_SITE));
    EXPECT_TRUE (linkLabel (editor).getText().startsWith ("https://"));
    // Opening the editor starts the update check; with no newer version, the link text is still
    // the web site once the check ends.
    EXPECT_TRUE (rig.processor->hasUpdateCheckStarted());
    EXPECT_TRUE (rig.waitForUpdateCheck());
    EXPECT_EQ (linkLabel (editor).getText(), juce::String (TOLVANI_WEB_SITE));
}

TEST (EditorFrame, FlagsGiveTheFourLayoutsAndTheirPictures)
{
    for (const auto& layout : layouts)
    {
        EditorRig rig;
        rig.processor->setDynamicsPanelShown (layout.showDynamics);
        rig.processor->setSettingsPanelShown (layout.showSettings);
        auto& editor = rig.openEditor();
        expectLayout (editor, layout);
        EXPECT_EQ (rig.window->getLocalBounds(), Rect (layout.width, 430));

        // The picture is written out for viewing; the probes check the alternating sound columns,
        // the toolbar with its dark top line at y 400, and each switch's state.
        const auto image = snapshotOf (*rig.window);
        writeSnapshot (image, "editor-" + juce::String (layout.width));
        SCOPED_TRACE ("picture " + std::to_string (layout.width));
        EXPECT_PIXEL (image, juce::Point<int> (50, 200), light, "first sound column");
        EXPECT_PIXEL (image, juce::Point<int> (150, 200), dark, "second sound column");
        EXPECT_PIXEL (image, juce::Point<int> (250, 404), light, "toolbar");
        EXPECT_PIXEL (image, juce::Point<int> (250, 400), dark, "toolbar's top line");
        // A switch is light when off (with a dark line down its right edge) and dark when on.
        EXPECT_PIXEL (image, juce::Point<int> (3, 425), layout.showDynamics ? dark : light, "dynamics switch");
        EXPECT_PIXEL (image, juce::Point<int> (83, 425), layout.showSettings ? dark : light, "settings switch");
        if (! layout.showDynamics)
        {
            EXPECT_PIXEL (image, juce::Point<int> (79, 425), dark, "dynamics switch's right edge");
        }
        if (! layout.showSettings)
        {
            EXPECT_PIXEL (image, juce::Point<int> (159, 425), dark, "settings switch's right edge");
        }
        if (layout.showDynamics)
        {
            EXPECT_PIXEL (image, juce::Point<int> (760, 100), light, "dynamics top half");
            EXPECT_PIXEL (image, juce::Point<int> (760, 300), dark, "dynamics bottom half");
        }
        if (layout.showSettings)
        {
            // The settings panel takes the last 150 pixels, and its left column is a dark edge
            // line.
            const auto left = layout.width - 150;
            EXPECT_PIXEL (image, juce::Point<int> (left, 200), dark, "settings left edge");
            EXPECT_PIXEL (image, juce::Point<int> (left + 75, 200), light, "settings panel");
        }
    }
}

struct SwitchCase
{
    bool showDynamics, showSettings;
    const char* clicked;
    int widthAfter;
};

TEST (EditorFrame, SwitchesAskTheHostForTheNewWidthAndTheNextEditorKeepsIt)
{
    // Each case lists the panels shown before, the switch clicked and the width after; for
    // example, both shown and dynamics clicked leaves settings only, so 500 + 150 = 650.
    const SwitchCase cases[] = {
        { false, false, "dynamics", 1000 },
        { false, true, "dynamics", 1150 },
        { false, false, "settings", 650 },
        { true, false, "settings", 1150 },
        { true, true, "dynamics", 650 },
        { true, true, "settings", 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.clicked) + " from " + juce::String ((int) c.showDynamics) + juce::String ((int) c.showSettings));
        EditorRig rig;
        rig.processor->setDynamicsPanelShown (c.showDynamics);
        rig.processor->setSettingsPanelShown (c.showSettings);
        const auto widthBefore = PianoPanel::widthFor (c.showDynamics, c.showSettings);
        auto& editor = rig.openEditor();
        // Cleared so that only the size the click asks the host for is checked.
        rig.window->requestedSizes.clear();

        click (switchNamed (editor, c.clicked));
        EXPECT_EQ (rig.window->getLocalBounds(), Rect (c.widthAfter, 430));
        ASSERT_FALSE (rig.window->requestedSizes.empty());
        EXPECT_EQ (rig.window->requestedSizes.back(), juce::Point<int> (c.widthAfter, 430));
        const Layout* after = nullptr;
        for (const auto& layout : layouts)
            if (layout.width == c.widthAfter)
                after = &layout;
        expectLayout (editor, *after);
        EXPECT_EQ (rig.processor->isDynamicsPanelShown(), after->showDynamics);
        EXPECT_EQ (rig.processor->isSettingsPanelShown(), after->showSettings);

        // A reopened editor takes its layout from the processor's flags, so the toggled state
        // persists.
        rig.closeEditor();
        expectLayout (rig.openEditor(), *after);

        // Clicking the same switch again goes back to the earlier width, as computed by
        // PianoPanel::widthFor.
        click (switchNamed (*rig.editor, c.clicked));
        EXPECT_EQ (rig.window->getLocalBounds(), Rect (widthBefore, 430));
    }
}

TEST (EditorFrame, VersionLabelShowsOnlyAfterTheSettingsSwitchIsClickedInThisEditor)
{
    EditorRig rig;
    auto& editor = rig.openEditor();
    auto& settings = switchNamed (editor, "settings");
    // In this editor the label follows the settings switch once it has been clicked: shown when
    // the switch turns on, hidden when it turns off; a dynamics click leaves it as it is.
    click (settings);
    EXPECT_TRUE (versionLabel (editor).isVisible());
    click (switchNamed (editor, "dynamics"));
    EXPECT_TRUE (versionLabel (editor).isVisible());
    click (settings);
    EXPECT_FALSE (versionLabel (editor).isVisible());
    click (settings);

    // The reopened editor starts with settings on but the label hidden, since it has had no
    // settings click yet.
    auto& reopened = rig.openEditor();
    EXPECT_TRUE (switchNamed (reopened, "settings").getToggleState());
    EXPECT_FALSE (versionLabel (reopened).isVisible());
    click (switchNamed (reopened, "settings"));
    click (switchNamed (reopened, "settings"));
    EXPECT_TRUE (versionLabel (reopened).isVisible());

    // The version label takes the space between the switches and the link.
    const auto& link = linkLabel (reopened);
    // The two 80-wide switches end at x 160; the label fills the space from there to the link, one
    // pixel below the toolbar's top.
    EXPECT_EQ (versionLabel (reopened).getBounds(), Rect (160, 1, link.getX() - 160, 29));
}

TEST (EditorFrame, LinkOpensTheHomePage)
{
    EditorRig rig;
    BrowserRecorder browser;
    auto& label = linkLabel (rig.openEditor());
    // A right-button press opens the home page too, and exactly one URL is recorded.
    pressMouseOn (label, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (browser.opened.size(), 1u);
    EXPECT_EQ (browser.opened.front(), juce::String (TOLVANI_WEB_SITE));
}

TEST (EditorFrame, UpdateNoticeReplacesTheLinkInEveryOpenEditorAndOpensTheDownloadPage)
{
    // The rig announces 2.1, which is newer than the editor's v2.0, so the link becomes the update
    // notice.
    EditorRig rig ("2.1");
    BrowserRecorder browser;
    auto& editor = rig.openEditor();
    auto& label = linkLabel (editor);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return label.getText() == "update available!"; }, 10000));

    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colour (0xff458a5c));
    EXPECT_FALSE (static_cast<bool> (label.getProperties()[StylingProperties::textDark]));
    const auto textWidth = label.getFont().withHeight (20.0f).getStringWidthFloat ("update available!");
    // The notice is right-aligned: its width is the text width at height 20, rounded up, plus 20,
    // and its x is 500 minus that width.
    EXPECT_EQ (label.getBounds(), Rect (500 - ((int) std::ceil (textWidth) + 20), 1, (int) std::ceil (textWidth) + 20, 29));

    const auto image = snapshotOf (*rig.window);
    writeSnapshot (image, "editor-update-notice");
    // Label bounds are relative to the toolbar, so they are moved down by 400, the toolbar's top
    // in the window, and offset by (2, 5) to land inside the notice.
    EXPECT_PIXEL (image, label.getBounds().translated (0, 400).getTopLeft() + juce::Point<int> (2, 5),
                  juce::Colour (0xff458a5c), "notice background");

    // A left click on the notice opens the download page under the web site.
    pressMouseOn (label, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (browser.opened.size(), 1u);
    EXPECT_EQ (browser.opened.front(), juce::String (TOLVANI_WEB_SITE) + "/piano/download");

    // A second instance's first editor starts a new check; its answer reaches both windows.
    rig.announceVersion ("2.0");
    auto second = std::make_unique<OrvelloAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second->createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return label.getText() == juce::String (TOLVANI_WEB_SITE); }, 10000));
    EXPECT_EQ (linkLabel (*secondEditor).getText(), juce::String (TOLVANI_WEB_SITE));
    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_TRUE (static_cast<bool> (label.getProperties()[StylingProperties::textDark]));
    secondEditor.reset();
}

TEST (EditorFrame, NewEditorStartsAsTheLinkAndStartsNoSecondCheck)
{
    EditorRig rig ("2.1");
    rig.openEditor();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return linkLabel (*rig.editor).getText() == "update available!"; }, 10000));
    auto& reopened = rig.openEditor();
    EXPECT_EQ (linkLabel (reopened).getText(), juce::String (TOLVANI_WEB_SITE));
    // A second check would show up as another connection, so the count must stay at 1 and the new
    // editor keeps the link.
    runMessageLoop (400);
    EXPECT_EQ (rig.server.connectionCount(), 1);
    EXPECT_EQ (linkLabel (reopened).getText(), juce::String (TOLVANI_WEB_SITE));
}

TEST (EditorFrame, NarrowToolbarNeverGivesANegativeWidth)
{
    EditorRig rig;
    PianoToolbar toolbar (*rig.processor);
    const auto& link = linkLabel (toolbar);
    // The link's width as the toolbar works it out: the text width at height 20, rounded up, plus
    // 20.
    const auto linkWidth = (int) std::ceil (link.getFont().withHeight (20.0f).getStringWidthFloat (link.getText())) + 20;
    struct Case { int width; Rect dynamics, settings, link, version; };
    // Space is filled from the left: switches of up to 80 each, then the link, and the version
    // label takes whatever remains. At width 200 the link gets 200 - 160 = 40 and the version gets
    // 0; with 30 pixels to spare, the link moves right to 190 and the version gets those 30.
    const Case cases[] = {
        { 0, { 0, 1, 0, 29 }, { 0, 1, 0, 29 }, { 0, 1, 0, 29 }, { 0, 1, 0, 29 } },
        { 50, { 0, 1, 50, 29 }, { 50, 1, 0, 29 }, { 50, 1, 0, 29 }, { 50, 1, 0, 29 } },
        { 130, { 0, 1, 80, 29 }, { 80, 1, 50, 29 }, { 130, 1, 0, 29 }, { 130, 1, 0, 29 } },
        { 200, { 0, 1, 80, 29 }, { 80, 1, 80, 29 }, { 160, 1, 40, 29 }, { 160, 1, 0, 29 } },
        { 160 + linkWidth + 30, { 0, 1, 80, 29 }, { 80, 1, 80, 29 }, { 190, 1, linkWidth, 29 }, { 160, 1, 30, 29 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        toolbar.setSize (c.width, 30);
        EXPECT_EQ (switchNamed (toolbar, "dynamics").getBounds(), c.dynamics);
        EXPECT_EQ (switchNamed (toolbar, "settings").getBounds(), c.settings);
        EXPECT_EQ (link.getBounds(), c.link);
        EXPECT_EQ (versionLabel (toolbar).getBounds(), c.version);
    }
}

TEST (EditorFrame, EachWindowSetsItsLookAndFeelAsDefaultAndClosingOneSetsNone)
{
    EditorRig first;
    EditorRig second;
    first.openEditor();
    // Opening an editor makes a LumoraLookAndFeel the default look-and-feel.
    EXPECT_NE (dynamic_cast<LumoraLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    auto& editorB = second.openEditor();
    auto* defaultOfB = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (dynamic_cast<LumoraLookAndFeel*> (defaultOfB), nullptr);
    auto* panelLookOfB = &findOne<PianoPanel> (editorB).getLookAndFeel();
    // Each window's panel uses its own look-and-feel instance rather than the default one, and the
    // toolbar shares the panel's.
    EXPECT_NE (panelLookOfB, defaultOfB);
    EXPECT_EQ (&findOne<PianoToolbar> (editorB).getLookAndFeel(), panelLookOfB);

    // Closing one window removes the Lumora default altogether, while the window that stays open
    // keeps drawing with its own look-and-feel.
    first.closeEditor();
    EXPECT_EQ (dynamic_cast<LumoraLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_EQ (&findOne<PianoToolbar> (editorB).getLookAndFeel(), panelLookOfB);
    const auto image = snapshotOf (editorB);
    EXPECT_PIXEL (image, juce::Point<int> (250, 415), light, "toolbar of the window that stays open");
}
} // namespace
