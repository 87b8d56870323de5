#pragma once

/** The ranges of the settings that the host can change. The host parameters offer exactly these
    ranges and the engine limits its cached settings to them, so both read them from here. */
struct SettingRange
{
    const char* parameterID;   // the host parameter
    const char* settingID;     // the engine's cached setting of the same value, or null
    double minimum;
    double maximum;
};

namespace SettingRanges
{
inline constexpr SettingRange attack { "attack", "attack", 0.002, 5.0 };
inline constexpr SettingRange decay { "decay", "decay", 0.002, 5.0 };
inline constexpr SettingRange sustain { "sustain", "sustain", -60.0, 0.0 };
inline constexpr SettingRange release { "release", "release", 0.001, 10.0 };
inline constexpr SettingRange velSens { "velsens", "velsens", 0.0, 1.0 };
inline constexpr SettingRange toneShift { "toneshift", "toneshift", -24.0, 24.0 };
inline constexpr SettingRange hammerVol { "hammervol", nullptr, -60.0, 20.0 };
inline constexpr SettingRange pedalVol { "pedalvol", nullptr, -60.0, 20.0 };
inline constexpr SettingRange noiseVol { "noisevol", nullptr, -60.0, 20.0 };
inline constexpr SettingRange noteVol { "notevol", nullptr, -60.0, 20.0 };
inline constexpr SettingRange outputVol { "outputvol", "outputvol", -60.0, 20.0 };
inline constexpr SettingRange detuneCents { "detunecents", "detunecents", -1200.0, 1200.0 };
inline constexpr SettingRange reverseSamplers { "reversesamplers", "reversesamplers", 0.0, 4.0 };
inline constexpr SettingRange reverseSampleLength { "reversesamplelength", "reversesamplelength", 0.0, 10.0 };
inline constexpr SettingRange reverseSampleLengthBpm { "reversesamplelengthbpm", "reversesamplelengthbpm", 0.0625, 32.0 };
inline constexpr SettingRange midiChannel { "midichannel", "midichannel", 0.0, 16.0 };
inline constexpr SettingRange pitchBendRange { "pitchbendrange", "pitchbendrange", 0.0, 12.0 };
inline constexpr SettingRange sampleOffset { "sampleoffset", "sampleoffset", 0.0, 3.0 };
inline constexpr SettingRange forwardCompressAmount { "forwardcompressamount", "forwardcompressvoices", 0.0, 1.0 };
inline constexpr SettingRange reverseCompressAmount { "reversecompressamount", "reversecompressvoices", 0.0, 1.0 };
inline constexpr SettingRange loop { "loop", nullptr, 0.0, 2.0 };

/** Every range, in the host's order of parameters. */
inline constexpr SettingRange all[] = {
    attack, decay, sustain, release, velSens, toneShift, hammerVol, pedalVol, noiseVol, noteVol,
    outputVol, detuneCents, reverseSamplers, reverseSampleLength, reverseSampleLengthBpm, midiChannel,
    pitchBendRange, sampleOffset, forwardCompressAmount, reverseCompressAmount, loop,
};
} // namespace SettingRanges
