#include "editor/PanelTestRig.h"
#include "plugin/editor/GlobalADSRViewer.h"
#include "plugin/editor/LumoraLookAndFeel.h"

#include <thread>

using namespace panel_rig;
using tolvani::testing::runMessageLoop;

namespace
{
const juce::Colour dark = LumoraLookAndFeel::darkColour;
const juce::Colour light = LumoraLookAndFeel::lightColour;

struct Envelope
{
    float attack, decay, sustainDb, release;
};

// The view on the dark ground the dynamics panel gives it.
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (dark); }
};

// Lit: some pixel of the 3 x 3 square around the point is at least a third of the way from the
// dark ground to the light stroke colour (strokes are anti-aliased across two pixels).
bool litNear (const juce::Image& image, juce::Point<float> centre)
{
    const auto c = centre.roundToInt();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto pixel = tolvani::testing::pixelAt (image, c.translated (dx, dy));
            if (pixel.getBrightness() > dark.getBrightness() + (light.getBrightness() - dark.getBrightness()) / 3.0f)
                return true;
        }
    return false;
}

bool dim (const juce::Image& image, juce::Point<float> point)
{
    return tolvani::testing::coloursMatch (tolvani::testing::pixelAt (image, point.roundToInt()), dark, 6);
}

class EnvelopeViewTest : public PanelTest
{
protected:
    void setEnvelope (const Envelope& e)
    {
        setPlain (*processor, "attack", e.attack);
        setPlain (*processor, "decay", e.decay);
        setPlain (*processor, "sustain", e.sustainDb);
        setPlain (*processor, "release", e.release);
    }
};
} // namespace

TEST_F (EnvelopeViewTest, CurvePointsFollowTheControlPositions)
{
    makeProcessor();
    GlobalADSRViewer view (*processor);

    struct Case
    {
        Envelope envelope;
        float attackX, decayX, sustainY, sustainEndX, releaseX;
    };
    const std::vector<Case> cases {
        // Parameter defaults: an attack below the range's start counts as 0.
        { { 0.0f, 0.4f, 0.0f, 0.1f }, 6.0f, 35.65f, 6.0f, 130.67f, 162.36f },
        // Long attack and decay run past the sustain end: the line turns back 2 px.
        { { 5.0f, 5.0f, 0.0f, 0.1f }, 69.33f, 132.67f, 6.0f, 130.67f, 162.36f },
        // Sustain at the bottom of its range: gain 0.001, a proportion of 0.125.
        { { 0.002f, 0.4f, -60.0f, 0.1f }, 6.0f, 35.65f, 61.12f, 130.67f, 162.36f },
        // -20 dB halves the height; the full release reaches the right margin.
        { { 0.002f, 0.002f, -20.0f, 10.0f }, 6.0f, 6.0f, 37.5f, 130.67f, 194.0f },
        // Out-of-range values are clamped: silence is the base line.
        { { -1.0f, 50.0f, -100.0f, 100.0f }, 6.0f, 69.33f, 69.0f, 130.67f, 194.0f },
    };

    for (const auto& c : cases)
    {
        const auto e = c.envelope;
        const auto s = view.shapeFor (200.0f, 75.0f, e.attack, e.decay, e.sustainDb, e.release);
        const auto where = "attack " + juce::String (e.attack) + ", decay " + juce::String (e.decay) + ", sustain "
                         + juce::String (e.sustainDb) + ", release " + juce::String (e.release);
        EXPECT_FLOAT_EQ (s.bottom, 69.0f) << where;
        EXPECT_NEAR (s.attackX, c.attackX, 0.01f) << where;
        EXPECT_NEAR (s.decayX, c.decayX, 0.01f) << where;
        EXPECT_NEAR (s.sustainY, c.sustainY, 0.01f) << where;
        EXPECT_NEAR (s.sustainEndX, c.sustainEndX, 0.01f) << where;
        EXPECT_NEAR (s.releaseX, c.releaseX, 0.01f) << where;
    }

    // The ranges in use are the parameters', not the in-class defaults.
    EXPECT_EQ (view.getAttackRange().end, 5.0f);
    EXPECT_EQ (view.getDecayRange().end, 5.0f);
    EXPECT_EQ (view.getReleaseRange().end, 10.0f);
    EXPECT_EQ (view.getSustainRange().end, 1.0f);
}

TEST_F (EnvelopeViewTest, DrawsTheCurveAndHandlesAtTheComputedPoints)
{
    makeProcessor();
    Backdrop backdrop;
    GlobalADSRViewer view (*processor);
    backdrop.setBounds (0, 0, 200, 75);
    backdrop.addAndMakeVisible (view);
    view.setBounds (backdrop.getLocalBounds());

    const std::vector<Envelope> envelopes { { 0.0f, 0.4f, 0.0f, 0.1f }, { 0.5f, 1.0f, -20.0f, 2.0f },
                                            { 2.0f, 0.05f, -45.0f, 6.0f } };

    for (const auto& e : envelopes)
    {
        setEnvelope (e);
        runMessageLoop (20);
        const auto s = view.shapeFor (200.0f, 75.0f, e.attack, e.decay, e.sustainDb, e.release);
        const auto image = tolvani::testing::snapshotOf (backdrop);
        const auto where = "attack " + juce::String (e.attack) + ", sustain " + juce::String (e.sustainDb);

        const juce::Point<float> attackLineMiddle { (6.0f + s.attackX) / 2.0f, (s.bottom + 6.0f) / 2.0f };
        const juce::Point<float> sustainMiddle { (s.decayX + s.sustainEndX) / 2.0f, s.sustainY };

        EXPECT_TRUE (litNear (image, attackLineMiddle)) << where;
        EXPECT_TRUE (litNear (image, sustainMiddle)) << where;
        EXPECT_TRUE (dim (image, sustainMiddle.translated (0.0f, s.sustainY > 30.0f ? -8.0f : 8.0f))) << where;
        // Handles: dark inside, a light ring (its top for attack and decay, its bottom for release).
        EXPECT_TRUE (dim (image, { s.attackX, 6.0f })) << where;
        EXPECT_TRUE (litNear (image, { s.attackX, 1.5f })) << where;
        EXPECT_TRUE (dim (image, { s.decayX, s.sustainY })) << where;
        EXPECT_TRUE (dim (image, { s.releaseX, s.bottom })) << where;
        EXPECT_TRUE (litNear (image, { s.releaseX, s.bottom + 5.0f })) << where;
        // No frame, no background.
        EXPECT_TRUE (dim (image, { 199.0f, 2.0f })) << where;
        EXPECT_TRUE (dim (image, { 100.0f, 74.0f })) << where;
    }
}

TEST_F (EnvelopeViewTest, AutomationOnAnotherThreadRepaintsOnlyThroughTheAsyncUpdate)
{
    makeProcessor();
    GlobalADSRViewer view (*processor);
    view.setBounds (0, 0, 200, 75);
    ASSERT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return ! view.isUpdatePending(); }));

    const auto automate = [this] (const char* id, float normalised)
    {
        std::thread audio ([this, id, normalised]
        {
            for (int i = 0; i < 200; ++i)
                processor->parameters.getParameter (id)->setValueNotifyingHost (normalised * (float) (i + 1) / 200.0f);
        });
        audio.join();
    };

    automate ("hammervol", 0.8f);
    EXPECT_FALSE (view.isUpdatePending()) << "another parameter";

    for (const auto* id : { "attack", "decay", "sustain", "release" })
    {
        automate (id, 0.6f);
        EXPECT_TRUE (view.isUpdatePending()) << id;
        EXPECT_TRUE (tolvani::testing::runMessageLoopUntil ([&] { return ! view.isUpdatePending(); })) << id;
    }
}
