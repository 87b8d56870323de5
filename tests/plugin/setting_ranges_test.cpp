// The host parameters and the engine's cached settings take their ranges from one table.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "Preset.h"
#include "SettingRanges.h"
#include "parameter_test_processor.h"

namespace
{
// Reads a cached setting's limits as doubles, so they are compared with the table's minimum and
// maximum without rounding.
template <typename T>
std::pair<double, double> limitsOf (const CachedSetting<T>& setting)
{
    return { setting.getMinimum(), setting.getMaximum() };
}
} // namespace

TEST (SettingRanges, HostParametersAndEngineLimitsFollowTheTable)
{
    ParameterTestProcessor processor;
    Preset preset;
    // Maps every setting ID that a table row may name to the limits of a default Preset's cached
    // setting.
    const std::map<juce::String, std::pair<double, double>> engineLimits = {
        { "toneshift", limitsOf (preset.toneShift) },
        { "forwardcompressvoices", limitsOf (preset.forwardCompressVoices) },
        { "reversecompressvoices", limitsOf (preset.reverseCompressVoices) },
        { "velsens", limitsOf (preset.velSens) },
        { "outputvol", limitsOf (preset.outputVol) },
        { "detunecents", limitsOf (preset.detuneCents) },
        { "midichannel", limitsOf (preset.midiChannel) },
        { "pitchbendrange", limitsOf (preset.pitchBendRange) },
        { "sampleoffset", limitsOf (preset.sampleOffset) },
        { "reversesamplers", limitsOf (preset.reverseSamplers) },
        { "reversesamplelength", limitsOf (preset.reverseSampleLength) },
        { "reversesamplelengthbpm", limitsOf (preset.reverseSampleLengthBpm) },
        { "attack", limitsOf (preset.attack) },
        { "decay", limitsOf (preset.decay) },
        { "sustain", limitsOf (preset.sustain) },
        { "release", limitsOf (preset.release) },
    };

    const auto& parameters = processor.getParameters();
    // The table has one row per host parameter, in the same order, so index i pairs parameter i
    // with row i.
    ASSERT_EQ (parameters.size(), (int) std::size (SettingRanges::all));
    size_t settingsSeen = 0;

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = SettingRanges::all[i];
        SCOPED_TRACE (row.parameterID);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.parameterID);
        // The parameter keeps its range ends as float, so the table's values are cast to float
        // before comparing, while the engine limits below are compared as exact doubles.
        EXPECT_EQ (p->getNormalisableRange().start, (float) row.minimum);
        EXPECT_EQ (p->getNormalisableRange().end, (float) row.maximum);

        // Rows without a setting ID are host-only parameters with no engine limits to check.
        if (row.settingID == nullptr)
            continue;

        const auto limits = engineLimits.find (row.settingID);
        // A row that names a setting missing from the map fails here instead of being passed over.
        ASSERT_NE (limits, engineLimits.end()) << row.settingID;
        EXPECT_EQ (limits->second.first, row.minimum);
        EXPECT_EQ (limits->second.second, row.maximum);
        // Counts the rows whose setting was found, for the closing comparison with the map's size.
        ++settingsSeen;
    }

    // Every limited engine setting has its row.
    EXPECT_EQ (settingsSeen, engineLimits.size());
}
