// The sample-set column: buttons per installed set, clicks that load through the real engine,
// the progress pie, the filler buttons' web page and the scrolling list.
#include "SoundPanelRig.h"
#include "support/LumoratorTestPeer.h"

#include "BinaryData.h"
#include "editor/WebBrowser.h"

#include <chrono>
#include <thread>

namespace
{
using namespace sound_rig;
using tolvani::testing::snapshotOf;
using tolvani::testing::writeSnapshot;

// Panel colours used by the veil helper and by the pixel checks; every veil is a blend toward
// light.
const auto light = LumoraLookAndFeel::lightColour;
const auto dark = LumoraLookAndFeel::darkColour;

// The colour of a light veil of the given alpha over an opaque pixel.
juce::Colour veiled (juce::Colour under, juce::uint8 alpha)
{
    // A linear blend toward the light colour by alpha / 255, so 0xe6 (230) moves about 90% of the
    // way from under to light and 0x1a (26) about 10%.
    return under.interpolatedWith (light, alpha / 255.0f);
}

// The picture from the editor's shared store (the same one the open panel's buttons use).
juce::Image embeddedPicture (const char* name)
{
    // Each call goes through a SharedResourcePointer, so while any pointer lives the same store
    // answers and hands back the same decoded image the panel's buttons got.
    return juce::SharedResourcePointer<EmbeddedPictures>()->get (name);
}

// Records the pages the editor opens instead of starting a browser.
struct OpenedPages
{
    // The opener lambda captures this, so the destructor puts back an empty opener; an OpenedPages
    // must outlive every click whose page it records.
    OpenedPages() { WebBrowser::setOpenerForTesting ([this] (const juce::URL& url) { urls.add (url.toString (true)); }); }
    ~OpenedPages() { WebBrowser::setOpenerForTesting ({}); }
    juce::StringArray urls;
};

using SampleSetListTest = SoundPanelTest;

// juce::Image equality compares the shared pixel data, so equal results from a second get and from
// a second SharedResourcePointer prove one decode shared by all users, while an unknown name
// yields a null image.
TEST (EmbeddedPictures, EachPictureIsDecodedOnceAndShared)
{
    juce::SharedResourcePointer<EmbeddedPictures> store;
    const auto first = store->get ("_1_png");
    ASSERT_TRUE (first.isValid());
    EXPECT_TRUE (store->get ("_1_png") == first);
    EXPECT_TRUE (juce::SharedResourcePointer<EmbeddedPictures>()->get ("_1_png") == first);
    EXPECT_FALSE (store->get ("_2_png") == first);
    EXPECT_TRUE (store->get ("no_such_png").isNull());
}

// One row of the table: sets installed, buttons expected.
struct ButtonCountCase
{
    int numSets;
    int numButtons;
};

TEST_F (SampleSetListTest, OneButtonPerSetAndNeverFewerThanThree)
{
    // The button count is the larger of the set count and three: 0 and 2 sets are padded with
    // fillers to 3, 7 sets give 7.
    for (const auto& c : { ButtonCountCase { 0, 3 }, ButtonCountCase { 2, 3 }, ButtonCountCase { 3, 3 }, ButtonCountCase { 7, 7 } })
    {
        SCOPED_TRACE ("sets: " + std::to_string (c.numSets));
        // Each case starts from an empty sample folder so the previous case's sets add no buttons.
        samples.deleteRecursively();
        install (numberedSets (c.numSets));
        // With no sets there is nothing to load, so the start-up load is waited for only when sets
        // exist.
        auto processor = startProcessor (c.numSets > 0);
        PanelUnderTest ui (*processor);

        ASSERT_EQ (ui.numButtons(), c.numButtons);
        for (int i = 0; i < c.numButtons; ++i)
        {
            auto& button = ui.button (i);
            EXPECT_EQ (button.getIndex(), i);
            // Real buttons carry "Set n" counting from 1; fillers carry an empty name.
            EXPECT_EQ (button.getSampleSetName(), i < c.numSets ? "Set " + juce::String (i + 1) : juce::String());
            EXPECT_EQ (button.isFiller(), i >= c.numSets);
            const char* const pictures[] = { "_1_png", "_2_png", "_3_png", "_4_png", "_5_png", "_6_png" };
            // Pictures cycle through the six embedded ones by index modulo 6, so the seventh
            // button (index 6) shows "_1_png" again.
            EXPECT_TRUE (button.getNormalImage() == embeddedPicture (pictures[i % 6])) << "button " << i;
            EXPECT_TRUE (button.getNormalImage().isValid()) << "button " << i;
        }
    }
}

TEST_F (SampleSetListTest, DemoSetShowsAsTheLoadedButton)
{
    // The demo set is written into a fresh folder in place of numbered sets; it fills button 0 as
    // the loaded set and leaves two fillers.
    samples.createDirectory();
    writeDemoSampleSet (samples);
    useSampleFolder (samples);
    auto processor = startProcessor();
    PanelUnderTest ui (*processor);

    EXPECT_EQ (ui.numButtons(), 3);
    EXPECT_EQ (ui.button (0).getSampleSetName(), "Demo Piano");
    EXPECT_TRUE (ui.button (0).isLoadedSet());
    EXPECT_TRUE (ui.button (1).isFiller());
    writeSnapshot (snapshotOf (ui.panel), "sound-panel-demo-set");
}

TEST_F (SampleSetListTest, FillerButtonIsADarkVeiledDiscThatOpensTheSoundSetPage)
{
    for (const bool anythingLoaded : { true, false })
    {
        SCOPED_TRACE (anythingLoaded ? "a set loaded" : "nothing loaded");
        samples.deleteRecursively();
        install (numberedSets (2));
        // Without waiting, the processor's start-up load has not come yet.
        auto processor = startProcessor (anythingLoaded);
        // The mapping tree is valid only once a load has finished, so the two passes build the
        // panel over a loaded set and over nothing.
        ASSERT_EQ (processor->synth.getMappingTree().isValid(), anythingLoaded);

        PanelUnderTest ui (*processor);
        auto& filler = ui.button (2);
        ASSERT_TRUE (filler.isFiller());

        // Dark disc under the 0xe6 light veil; the transparent corner shows the veil alone.
        const auto image = snapshotOf (filler);
        // The centre lies inside the disc, whose dark colour shows through the filler's 0xe6 light
        // veil.
        const auto centre = filler.getLocalBounds().getCentre();
        EXPECT_PIXEL (image, centre, veiled (dark, 0xe6), "disc under the veil");

        // Created just before the click, so only this click's page is recorded; it goes out of
        // scope at the end of each pass.
        OpenedPages pages;
        // Kept so the test can show that the filler click left the engine's mapping untouched.
        const auto before = processor->synth.getMappingTree();
        filler.mouseDown (pressOn (filler));
        ASSERT_EQ (pages.urls.size(), 1);
        EXPECT_TRUE (pages.urls[0].startsWith ("https://"));
        // Only the scheme and the end of the page address are checked.
        EXPECT_TRUE (pages.urls[0].endsWith ("/piano#soundsets")) << pages.urls[0];
        EXPECT_TRUE (processor->synth.getMappingTree() == before) << "a filler click loads nothing";
    }
}

TEST_F (SampleSetListTest, ClickLoadsTheSetAndResendsTheParameters)
{
    // Both mouse buttons load a set; each pass starts with a fresh folder and processor.
    for (const auto mods : { leftButton, rightButton })
    {
        SCOPED_TRACE (mods.isRightButtonDown() ? "right click" : "left click");
        samples.deleteRecursively();
        install (numberedSets (3));
        auto processor = startProcessor();
        PanelUnderTest ui (*processor);
        // The start-up load leaves set 1 loaded, so the click below switches sets rather than
        // loading a first one.
        ASSERT_TRUE (ui.button (0).isLoadedSet());

        // A layer volume set while set 1 is loaded must reach the layers of the set clicked next.
        setPlain (*processor, "notevol", -20.0f);
        // Lets the parameter change reach the engine through the message loop before the click.
        pumpMessages (20);

        auto& second = ui.button (1);
        second.mouseDown (pressOn (second, mods));

        // The config lists the sets in button order, so sets[1] belongs to the second button; the
        // mapping tree switches at once, before any sample is read.
        const auto sets = juce::SharedResourcePointer<PluginConfig>()->getSampleSets();
        EXPECT_TRUE (processor->synth.getMappingTree() == sets[1].first);
        EXPECT_EQ (loadedMapping (*processor), sets[1].first["relativepath"].toString());
        EXPECT_TRUE (second.isLoadedSet());
        EXPECT_FALSE (ui.button (0).isLoadedSet());

        // Only after the load has finished do the new set's layers exist.
        ASSERT_TRUE (waitForLoadedSet (*processor));
        ASSERT_EQ (processor->synth.layers.size(), 1);
        auto* notes = processor->synth.layers.getFirst().get();
        ASSERT_NE (notes, nullptr);
        // -20 dB is a gain of 10^(-20/20) = 0.1, so this waits until the bindings have pushed the
        // note volume into the new layer.
        ASSERT_TRUE (pumpMessagesUntil ([notes] { return std::abs (notes->getPlaybackGain() - 0.1f) < 1.0e-4f; }))
            << "the bindings did not re-send the note volume to the new layers";

        const auto audio = renderNote (*processor, 60, 0.5);
        // The rendered pitch shows that the audio now comes from the second set.
        EXPECT_NEAR (zeroCrossingFrequency (audio, 4410), pitchOf (61), 2.0) << "set 2 sounds note 61";
    }
}

// One row: a label for the trace, the progress forced into the engine and the button clicked.
struct IgnoredClickCase
{
    const char* what;
    float progress;
    int button;
};

TEST_F (SampleSetListTest, ClicksDuringALoadAndOnTheLoadedSetAreIgnored)
{
    install (numberedSets (3));
    auto processor = startProcessor();
    PanelUnderTest ui (*processor);
    // Every ignored click must leave this tree in place.
    const auto loaded = processor->synth.getMappingTree();

    // The loader is idle after the start-up load: the progress read by a click is set here.
    for (const auto& c : { IgnoredClickCase { "load under way", 0.5f, 1 },
                           IgnoredClickCase { "load just past its start", 0.0001f, 2 },
                           IgnoredClickCase { "progress not a number", std::numeric_limits<float>::quiet_NaN(), 1 },
                           IgnoredClickCase { "the loaded set's own button", 1.0f, 0 },
                           IgnoredClickCase { "the loaded set's button at progress 0", 0.0f, 0 } })
    {
        SCOPED_TRACE (c.what);
        // No load is running, so the progress the peer writes stays put for the click to read.
        LumoratorTestPeer::setLoadProgress (processor->synth, c.progress);
        auto& button = ui.button (c.button);
        button.mouseDown (pressOn (button));
        EXPECT_TRUE (processor->synth.getMappingTree() == loaded);
        const float now = processor->synth.getLoadProgress();
        // NaN never equals itself, so a NaN progress counts as unchanged when both values are NaN.
        EXPECT_TRUE (now == c.progress || (std::isnan (now) && std::isnan (c.progress))) << "no load was started";
        // Forces a repaint so the snapshot draws with the forced progress.
        ui.panel.repaint();
        snapshotOf (ui.panel); // paints with the odd progress without fault
    }

    // Progress 0 exactly (a load that has only just begun) lets another set's button load.
    LumoratorTestPeer::setLoadProgress (processor->synth, 0.0f);
    // Button 2 rather than 0: the loaded set's own button stays ignored even at progress 0.
    ui.button (2).mouseDown (pressOn (ui.button (2)));
    EXPECT_TRUE (ui.button (2).isLoadedSet());
    EXPECT_TRUE (waitForLoadedSet (*processor));
}

TEST_F (SampleSetListTest, LoadedButtonShowsTheRemainingLoadAsAPie)
{
    install (numberedSets (3));
    auto processor = startProcessor();
    PanelUnderTest ui (*processor);
    using tolvani::testing::pixelAt;

    // Button 1 lies at (10, 211) in the panel, 80 x 76; the pie is drawn on the picture's own
    // 100 x 100 square centred on it, around the panel point (50, 249).
    auto& button = ui.button (1);
    // Inside the list at (5, 120), this is panel (10, 211); its centre (10 + 40, 211 + 38) is (50,
    // 249).
    ASSERT_EQ (button.getBounds(), juce::Rectangle<int> (5, 91, 80, 76));
    const juce::Point<int> centre (50, 249);
    // Four probes 12 px from the centre, one in each quarter of the pie, clockwise from upper
    // right.
    const juce::Point<int> upperRight = centre + juce::Point<int> (12, -12), lowerRight = centre + juce::Point<int> (12, 12),
                           lowerLeft = centre + juce::Point<int> (-12, 12), upperLeft = centre + juce::Point<int> (-12, -12);
    const auto probes = { upperRight, lowerRight, lowerLeft, upperLeft };

    // Taken before the click, while button 1 is not the loaded set and carries the 0xcc veil.
    const auto beforeClick = snapshotOf (ui.panel);
    button.mouseDown (pressOn (button));
    ASSERT_TRUE (waitForLoadedSet (*processor));
    // With its load finished, button 1's picture is drawn clear; the checks below compare against
    // this image.
    const auto clear = snapshotOf (ui.panel);

    for (const auto& p : probes)
        EXPECT_PIXEL (beforeClick, p, veiled (pixelAt (clear, p), 0xcc), "not-loaded veil");

    struct PieCase
    {
        float progress;
        bool upperRight, lowerRight, lowerLeft, upperLeft;
    };

    // The pie covers the share still to load, clockwise from the top: at 0 all four quarters are
    // covered, at 0.25 the upper-right one is open, at 0.75 only the upper-left one stays covered.
    for (const auto& c : { PieCase { 0.0f, true, true, true, true },
                           PieCase { 0.25f, false, true, true, true },
                           PieCase { 0.75f, false, false, false, true } })
    {
        SCOPED_TRACE ("progress " + std::to_string (c.progress));
        LumoratorTestPeer::setLoadProgress (processor->synth, c.progress);
        const auto image = snapshotOf (ui.panel);
        writeSnapshot (image, "sound-panel-pie-" + juce::String (c.progress, 2));

        const bool covered[] = { c.upperRight, c.lowerRight, c.lowerLeft, c.upperLeft };
        int k = 0;
        for (const auto& p : probes)
        {
            // During a load the whole picture takes a 0x1a veil, and the pie adds 0xcc on top of
            // it.
            const auto tinted = veiled (pixelAt (clear, p), 0x1a);
            EXPECT_PIXEL (image, p, covered[k] ? veiled (tinted, 0xcc) : tinted, covered[k] ? "pie" : "open quarter");
            ++k;
        }
    }

    // At progress 1 the picture is clear, and the other real buttons stay veiled.
    LumoratorTestPeer::setLoadProgress (processor->synth, 1.0f);
    const auto done = snapshotOf (ui.panel);
    for (const auto& p : probes)
        EXPECT_PIXEL (done, p, pixelAt (clear, p), "clear picture");
    // (50, 163) is the centre of button 0 (list at y 120, button at y 5, half of 76 is 38: 120 + 5
    // + 38); a tolerance of 52 accepts its veiled picture as near the light colour.
    EXPECT_TRUE (tolvani::testing::coloursMatch (pixelAt (done, { 50, 163 }), light, 52)) << "button 0 veiled";
}

TEST_F (SampleSetListTest, ClickDuringASlowLoadStopsItPromptly)
{
    // A long stereo monolith, read slowly: each chunk the loader reads takes 20 ms more.
    auto big = sampleSet ("A Big");
    big.monolith (AudioFileFormat::flac24, 2);
    // Sixty seconds of stereo sine at note 60, so reading the single monolith takes many loader
    // steps.
    big.add (layer ("notes").add (sampler (60, 100, sine (pitchOf (60), 0.5f, 60 * 44100, sampleRate, 2))));
    auto plans = numberedSets (2);
    // Put first so that the start-up load picks the big set.
    plans.insert (plans.begin(), big);
    install (plans);

    // Not waited for: the start-up load has to be caught while still running.
    auto processor = startProcessor (false);
    PanelUnderTest ui (*processor);
    // The observer runs at each step the loader reports, slowing every step by 20 ms.
    processor->synth.sampleLoader.setProgressObserver (
        [] (float, bool) { std::this_thread::sleep_for (std::chrono::milliseconds (20)); });

    // The start-up load picks the first set, "A Big"; wait until its monolith is being read.
    ASSERT_TRUE (pumpMessagesUntil ([&] { const float p = processor->synth.getLoadProgress(); return p > 0.0f && p < 0.5f; }, 20000));

    // Reading it whole would take over five seconds; the click must not wait for that. A click
    // counts only at progress 0 (a load just begun): the progress is set back to 0 for it, and
    // the click is repeated in the rare case that the loader wrote its next step in between.
    auto clickTime = std::chrono::steady_clock::duration {};
    for (int attempt = 0; attempt < 3 && ! ui.button (1).isLoadedSet(); ++attempt)
    {
        // The click reads 0 and so counts as a click during a just-begun load.
        LumoratorTestPeer::setLoadProgress (processor->synth, 0.0f);
        const auto start = std::chrono::steady_clock::now();
        ui.button (1).mouseDown (pressOn (ui.button (1)));
        // Only the last try's time is kept, and that is the try after which button 1 became the
        // loaded set.
        clickTime = std::chrono::steady_clock::now() - start;
    }

    // Three seconds is well under the five a full read would take, so passing shows the earlier
    // load was cut short.
    EXPECT_LT (clickTime, std::chrono::seconds (3)) << "the click waited for the previous load";
    EXPECT_TRUE (ui.button (1).isLoadedSet());
    // No completed pass means the big set's reading was stopped rather than finished.
    EXPECT_EQ (processor->synth.sampleLoader.getCompletedPasses(), 0) << "the big set's load ran to its end";
}

TEST_F (SampleSetListTest, ButtonsStackInRowsAndTheListScrollsWithTheWheel)
{
    struct LayoutCase
    {
        int numSets, listHeight;
    };

    // Three sets fit inside the list; eight overflow it.
    for (const auto& c : { LayoutCase { 3, 260 }, LayoutCase { 8, 688 } })
    {
        SCOPED_TRACE ("sets: " + std::to_string (c.numSets));
        samples.deleteRecursively();
        install (numberedSets (c.numSets));
        auto processor = startProcessor();
        PanelUnderTest ui (*processor);
        auto& list = tolvani::testing::findOne<SampleSetList> (ui.panel);

        // The list keeps the column's 90 x 260 place whatever the number of sets.
        ASSERT_EQ (list.getBounds(), juce::Rectangle<int> (5, 120, 90, 260));
        ASSERT_NE (list.getViewedComponent(), nullptr);
        // Rows are 86 px apart (a 76 px button and 10 px), so eight sets need 8 x 86 = 688, while
        // three (258) get the list's full 260.
        EXPECT_EQ (list.getViewedComponent()->getHeight(), c.listHeight);
        // Each button is 80 x 76 at x 5, with its top at 5 + 86 * i.
        for (int i = 0; i < ui.numButtons(); ++i)
            EXPECT_EQ (ui.button (i).getBounds(), juce::Rectangle<int> (5, 5 + 86 * i, 80, 76));

        // The scroll bars stay hidden even when the content overflows; the wheel does the
        // scrolling.
        EXPECT_FALSE (list.isVerticalScrollBarShown());
        EXPECT_FALSE (list.isHorizontalScrollBarShown());
        EXPECT_FALSE (list.getVerticalScrollBar().isVisible());

        // A deltaY of -1 turns the wheel downward.
        juce::MouseWheelDetails wheel { 0.0f, -1.0f, false, false, false };
        list.mouseWheelMove (pressOn (list), wheel);
        if (c.listHeight > 260)
        {
            EXPECT_GT (list.getViewPositionY(), 0) << "the wheel scrolls down";
            EXPECT_EQ (list.getViewPositionX(), 0);
            // A position past the end clamps to the last one.
            list.setViewPosition (0, 10000);
            // The largest offset is content minus list height: 688 - 260 = 428.
            EXPECT_EQ (list.getViewPositionY(), 688 - 260);
            writeSnapshot (snapshotOf (ui.panel), "sound-panel-eight-sets-scrolled");
        }
        else
        {
            EXPECT_EQ (list.getViewPositionY(), 0) << "nothing to scroll";
        }
    }
}

TEST_F (SampleSetListTest, NameHeightIsFittedToTheButtonWidth)
{
    // One set, named "Grand", is the text whose label height is fitted.
    install ({ sineSet ("Grand", { { 60, 60 } }) });
    auto processor = startProcessor();
    PianoLookAndFeel lookAndFeel;
    juce::Component parent;
    // The buttons measure their label with the piano look-and-feel, which they take from this
    // parent.
    parent.setLookAndFeel (&lookAndFeel);
    const auto picture = embeddedPicture ("_1_png");

    // A button not yet sized or parented still reports a positive height.
    const int initialHeight = SampleButton (*processor, 0, picture).getLabelFontHeight();
    EXPECT_GT (initialHeight, 0) << "a sensible height before the first fit";

    for (const int width : { 20, 21, 60, 80, 200 })
    {
        SCOPED_TRACE ("width " + std::to_string (width));
        // Fresh buttons at their initial height for each width.
        SampleButton named (*processor, 0, picture);
        // Index 1 with only one set installed makes a filler.
        SampleButton filler (*processor, 1, picture);
        parent.addChildComponent (named);
        parent.addChildComponent (filler);
        named.setSize (width, 50);
        filler.setSize (width, 50);

        // A height fits only if more than 20 px are left beside the text, so at width 20 nothing
        // fits and the initial height stays.
        if (width <= 20)
        {
            EXPECT_EQ (named.getLabelFontHeight(), initialHeight) << "no height fits";
            EXPECT_EQ (filler.getLabelFontHeight(), initialHeight);
            continue;
        }

        // The filler has no name to measure, so it takes the full 50 px button height.
        EXPECT_EQ (filler.getLabelFontHeight(), 50);

        // The tallest height from 50 down whose measure leaves more than 20 px; none keeps the height.
        auto font = lookAndFeel.getRegularFont();
        int expected = initialHeight;
        // The same search the button runs: heights from 50 down, first one whose rounded-up text
        // width leaves more than 20 px.
        for (int h = 50; h >= 1; --h)
        {
            font.setHeight ((float) h);
            if (width - 20 > (int) std::ceil (font.getStringWidthFloat ("Grand")))
            {
                expected = h;
                break;
            }
        }
        EXPECT_EQ (named.getLabelFontHeight(), expected);
    }

    // Leaves the parent with no children and no look-and-feel at the end of the test.
    parent.removeAllChildren();
    parent.setLookAndFeel (nullptr);
}

TEST_F (SampleSetListTest, ButtonOutsideThePanelPaintsWithoutThePianoLookAndFeel)
{
    install ({ sineSet ("Grand", { { 60, 60 } }) });
    auto processor = startProcessor();
    SampleButton button (*processor, 0, embeddedPicture ("_1_png"));
    button.setSize (80, 76);

    juce::LookAndFeel_V4 otherLookAndFeel;
    // A null look-and-feel falls back to the default one; with either, the button must paint and
    // give a positive label height.
    for (auto* lookAndFeel : { static_cast<juce::LookAndFeel*> (nullptr), static_cast<juce::LookAndFeel*> (&otherLookAndFeel) })
    {
        button.setLookAndFeel (lookAndFeel);
        const auto image = snapshotOf (button);
        EXPECT_TRUE (image.isValid());
        EXPECT_GT (button.getLabelFontHeight(), 0);
    }
    // otherLookAndFeel is declared after the button and so destroyed first; the button must stop
    // using it before then.
    button.setLookAndFeel (nullptr);
}

TEST_F (SampleSetListTest, ButtonsStopListeningToTheEngineWhenTheyGo)
{
    install (numberedSets (3));
    auto processor = startProcessor();
    {
        PanelUnderTest ui (*processor);
        ui.button (1).mouseDown (pressOn (ui.button (1)));
        EXPECT_TRUE (waitForLoadedSet (*processor));
    }

    // A message from the engine after the panel has gone reaches no button (the sanitizer runs
    // would see a call into a destroyed one).
    processor->synth.sendChangeMessage();
    // Gives the change message time to be delivered.
    pumpMessages (50);
    EXPECT_TRUE (processor->synth.getMappingTree().isValid());
}

TEST_F (SampleSetListTest, SnapshotsOfTheSoundPanel)
{
    struct SnapshotCase
    {
        const char* name;
        int numSets;
    };

    // Zero sets gives a panel of fillers only; eight overflow the list.
    for (const auto& c : { SnapshotCase { "sound-panel-loaded", 3 }, SnapshotCase { "sound-panel-no-sets", 0 },
                           SnapshotCase { "sound-panel-eight-sets", 8 } })
    {
        SCOPED_TRACE (c.name);
        samples.deleteRecursively();
        install (numberedSets (c.numSets));
        auto processor = startProcessor (c.numSets > 0);
        PanelUnderTest ui (*processor);
        const auto image = snapshotOf (ui.panel);
        writeSnapshot (image, c.name);

        if (c.numSets == 0)
        {
            // With no sets, button 0 is a filler, so its centre shows the veiled dark disc.
            EXPECT_PIXEL (image, juce::Point<int> (50, 163), veiled (dark, 0xe6), "filler disc");
        }
    }

    // A load under way: the clicked set's button shows its pie.
    samples.deleteRecursively();
    install (numberedSets (3));
    auto processor = startProcessor();
    PanelUnderTest ui (*processor);
    // The clicked set is loaded to the end first, then progress is forced to 0.4, so the snapshot
    // shows a steady pie.
    ui.button (1).mouseDown (pressOn (ui.button (1)));
    ASSERT_TRUE (waitForLoadedSet (*processor));
    LumoratorTestPeer::setLoadProgress (processor->synth, 0.4f);
    writeSnapshot (snapshotOf (ui.panel), "sound-panel-loading");
}
} // namespace
