/*
 * Exercises ValueParameterAttachment, which binds one host parameter to one property of a settings
 * ValueTree in both directions. A parameter move writes the plain value into the tree and runs an
 * optional callback. A tree write is snapped to the parameter's range and step, set on the
 * parameter and, when corrected, written back to the tree. The fixture binds every parameter of a
 * ParameterTestProcessor to one shared tree, with a recording callback on hammervol only. Tests
 * cover creation, snapping and clamping, missing and non-finite values, gestures, async refreshes,
 * writes off the message thread and teardown.
 */
#include "common/MessagePump.h"
#include "parameter_test_processor.h"
#include "plugin/ValueTreeParameterAttachment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Only gesture starts are counted, so each begin and end pair adds one.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int gestures = 0;
    int changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
};

class ValueParameterAttachmentTest : public ::testing::Test
{
protected:
    ParameterTestProcessor processor;
    juce::ValueTree settings { "settings" };
    std::vector<float> callbackValues;
    std::vector<std::unique_ptr<ValueParameterAttachment>> attachments;

    void SetUp() override
    {
        // Each child of the parameter state carries an id, giving one attachment per parameter.
        for (const auto& child : processor.parameters.state)
        {
            const auto id = child["id"].toString();
            // Only hammervol records its values, so changes to other parameters must leave
            // callbackValues untouched.
            auto callback = id == "hammervol" ? std::function<void (float)> ([this] (float v) { callbackValues.push_back (v); })
                                              : std::function<void (float)>();
            attachments.push_back (std::make_unique<ValueParameterAttachment> (processor.parameter (id), settings,
                                                                               juce::Identifier (id), callback));
        }
    }

    // Converts the normalised value back into the parameter's own units.
    float plain (const char* id)
    {
        auto& p = processor.parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    // Normalises first and goes through setValueNotifyingHost, the same path a host uses, so
    // listeners fire.
    void setPlain (const char* id, float value)
    {
        auto& p = processor.parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }
};
}

TEST_F (ValueParameterAttachmentTest, CreationWritesNothing)
{
    // Binding does not copy parameter values into the tree; it stays empty until something moves.
    EXPECT_EQ (settings.getNumProperties(), 0);
    EXPECT_TRUE (callbackValues.empty());
}

TEST_F (ValueParameterAttachmentTest, ParameterChangeWritesTreeAndRunsCallback)
{
    setPlain ("hammervol", -12.0f);
    // The tree receives a double, not a float or a string.
    ASSERT_TRUE (settings["hammervol"].isDouble());
    EXPECT_NEAR (static_cast<double> (settings["hammervol"]), -12.0, 1e-4);
    ASSERT_EQ (callbackValues.size(), 1u);
    EXPECT_NEAR (callbackValues[0], -12.0f, 1e-4f);

    setPlain ("pitchbendrange", 7.0f);
    EXPECT_EQ (static_cast<double> (settings["pitchbendrange"]), 7.0);
    // pitchbendrange has no callback, so the count stays at one.
    EXPECT_EQ (callbackValues.size(), 1u);
}

TEST_F (ValueParameterAttachmentTest, TreeValuesSnapToTheParameterAndEchoBack)
{
    struct Case { const char* id; double written; float expected; };
    // Each written value is snapped to the parameter's range and step: 20 clamps to 12, 0.556
    // becomes 0.56, -61 clamps to -60, 3 and 0 on reversesamplelengthbpm become 4 and 1, and 3
    // stays 3.
    const Case cases[] = {
        { "pitchbendrange", 20.0, 12.0f },
        { "velsens", 0.556, 0.56f },
        { "outputvol", -61.0, -60.0f },
        { "reversesamplelengthbpm", 3.0, 4.0f },
        { "reversesamplelengthbpm", 0.0, 1.0f },
        { "reversesamplers", 3.0, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        settings.setProperty (c.id, c.written, nullptr);
        EXPECT_NEAR (plain (c.id), c.expected, 1e-5f);
        // The corrected value is echoed back into the tree.
        EXPECT_NEAR (static_cast<double> (settings[c.id]), c.expected, 1e-5);
    }
}

TEST_F (ValueParameterAttachmentTest, UnchangedPositionStartsNoGesture)
{
    GestureCounter counter;
    auto& velsens = processor.parameter ("velsens");
    velsens.addListener (&counter);

    settings.setProperty ("velsens", 1.0, nullptr); // the parameter's current value
    settings.setProperty ("velsens", 0.999, nullptr); // snaps to the same step
    // A write that lands on the parameter's current step moves nothing, so it fires neither a
    // gesture nor a change.
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (static_cast<double> (settings["velsens"]), 0.999); // in range: left as written

    // A real move is wrapped in exactly one gesture.
    settings.setProperty ("velsens", 0.5, nullptr);
    EXPECT_EQ (counter.gestures, 1);
    velsens.removeListener (&counter);
}

TEST_F (ValueParameterAttachmentTest, MissingPropertyReadsAsZero)
{
    setPlain ("attack", 1.0f);
    setPlain ("pitchbendrange", 5.0f);
    ASSERT_TRUE (settings.hasProperty ("attack"));

    settings.removeProperty ("attack", nullptr);
    settings.removeProperty ("pitchbendrange", nullptr);
    // A removed property reads as 0 and is then clamped, so attack, whose range starts at 0.002,
    // takes 0.002 in both the parameter and the tree, while pitchbendrange accepts 0.
    EXPECT_FLOAT_EQ (plain ("attack"), 0.002f);
    EXPECT_NEAR (static_cast<double> (settings["attack"]), 0.002, 1e-7);
    EXPECT_FLOAT_EQ (plain ("pitchbendrange"), 0.0f);
    EXPECT_EQ (static_cast<double> (settings["pitchbendrange"]), 0.0);

    // Already at the position of 0: the property stays absent.
    settings.removeProperty ("attack", nullptr);
    EXPECT_FALSE (settings.hasProperty ("attack"));
}

TEST_F (ValueParameterAttachmentTest, OutOfRangeOrNonFiniteValueIsBroughtIntoRange)
{
    setPlain ("pitchbendrange", 12.0f);
    settings.setProperty ("pitchbendrange", 20.0, nullptr);
    // The parameter already sits at 12, yet the out-of-range 20 in the tree is still corrected.
    EXPECT_EQ (static_cast<double> (settings["pitchbendrange"]), 12.0);

    settings.setProperty ("attack", 0.0, nullptr); // the default lies below the range start
    EXPECT_NEAR (static_cast<double> (settings["attack"]), 0.002, 1e-7);

    setPlain ("outputvol", -5.0f);
    // NaN is read as 0 rather than keeping the earlier -5.
    settings.setProperty ("outputvol", std::nan (""), nullptr);
    EXPECT_FLOAT_EQ (plain ("outputvol"), 0.0f);
    EXPECT_EQ (static_cast<double> (settings["outputvol"]), 0.0);

    settings.setProperty ("outputvol", std::numeric_limits<double>::infinity(), nullptr);
    // Infinity is not left in the tree; whatever replaces it is finite, and the parameter reads 0.
    EXPECT_TRUE (std::isfinite (static_cast<double> (settings["outputvol"])));
    EXPECT_FLOAT_EQ (plain ("outputvol"), 0.0f);

    settings.setProperty ("reversesamplelengthbpm", 64.0, nullptr);
    settings.setProperty ("reversesamplelengthbpm", 64.0 * 4, nullptr);
    // The second write does not move the parameter, which already sits where the first put it, yet
    // the tree is still corrected.
    EXPECT_EQ (static_cast<double> (settings["reversesamplelengthbpm"]), 16.0);
}

TEST_F (ValueParameterAttachmentTest, OtherPropertiesAndDescendantsAreIgnored)
{
    juce::ValueTree child ("layer");
    settings.appendChild (child, nullptr);
    child.setProperty ("pitchbendrange", 7.0, nullptr);
    settings.setProperty ("notaparameter", 3.0, nullptr);
    // Only the bound name on the bound tree itself counts, so the parameter keeps 2.
    EXPECT_FLOAT_EQ (plain ("pitchbendrange"), 2.0f);
}

TEST_F (ValueParameterAttachmentTest, AsyncUpdateRewritesValueAndRerunsCallback)
{
    setPlain ("hammervol", 6.0f);
    callbackValues.clear();
    settings.removeProperty ("sustain", nullptr);

    // The second round of triggers merges with the pending ones, so each attachment refreshes
    // once.
    for (auto& a : attachments)
        a->triggerAsyncUpdate();
    for (auto& a : attachments)
        a->triggerAsyncUpdate(); // merges with the pending one
    pumpMessages (50);

    // 21 properties, one per bound parameter: the refresh writes every attachment's current value,
    // including the removed sustain as 0.
    EXPECT_EQ (settings.getNumProperties(), 21);
    EXPECT_EQ (static_cast<double> (settings["sustain"]), 0.0);
    // hammervol's callback runs once, with the value set before the refresh.
    ASSERT_EQ (callbackValues.size(), 1u);
    EXPECT_NEAR (callbackValues[0], 6.0f, 1e-4f);
}

TEST_F (ValueParameterAttachmentTest, TreeWrittenOffTheMessageThreadEchoesOnIt)
{
    std::thread writer ([this] { settings.setProperty ("hammervol", -70.0, nullptr); });
    writer.join();

    // From another thread, the parameter takes the clamped value at once, but the echo and the
    // callback wait for the message thread.
    EXPECT_FLOAT_EQ (plain ("hammervol"), -60.0f); // the parameter follows at once
    EXPECT_TRUE (callbackValues.empty());
    EXPECT_TRUE (pumpMessagesUntil ([this] { return ! callbackValues.empty(); }));
    EXPECT_EQ (static_cast<double> (settings["hammervol"]), -60.0);
}

TEST (ValueParameterAttachment, InvalidTreeWritesNothingAndRunsNoCallback)
{
    ParameterTestProcessor processor;
    juce::ValueTree invalid;
    int calls = 0;
    {
        ValueParameterAttachment attachment (processor.parameter ("sustain"), invalid, "sustain",
                                             [&calls] (float) { ++calls; });
        processor.parameter ("sustain").setValueNotifyingHost (0.5f);
        attachment.triggerAsyncUpdate();
        pumpMessages (20);
    }
    // With an invalid tree, neither a parameter move nor an async update runs the callback.
    EXPECT_EQ (calls, 0);
}

TEST (ValueParameterAttachment, DestroyedBindingStopsFollowing)
{
    ParameterTestProcessor processor;
    juce::ValueTree settings ("settings");
    int calls = 0;
    auto attachment = std::make_unique<ValueParameterAttachment> (processor.parameter ("sustain"), settings,
                                                                  "sustain", [&calls] (float) { ++calls; });
    attachment->triggerAsyncUpdate();
    // Destroying the attachment with an update still queued must keep that update from running.
    attachment.reset();
    pumpMessages (20);
    processor.parameter ("sustain").setValueNotifyingHost (0.5f);
    settings.setProperty ("sustain", -30.0, nullptr);

    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (settings.hasProperty ("toneshift"));
    // After destruction, the tree write of -30 no longer reaches the parameter, which keeps the
    // 0.5 set on it directly.
    EXPECT_FLOAT_EQ (processor.parameter ("sustain").getValue(), 0.5f);
}
