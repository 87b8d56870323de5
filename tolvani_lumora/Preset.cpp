#include "Preset.h"

#include "TreeIDs.h"
// Limits are the ranges of the host parameters (the voice-compression amounts are copies of the
// "...compressamount" parameters).
Preset::Preset()
    : presetTree (TreeIDs::preset),
      settingsTree (TreeIDs::settings),
      noteSearchMode (settingsTree, TreeIDs::noteSearchMode, NoteSearchMode::preferAbove),
      toneShift (settingsTree, SettingRanges::toneShift, 0),
      useGlobalADSR (settingsTree, TreeIDs::useGlobalADSR, false),
      forwardCompressVoices (settingsTree, SettingRanges::forwardCompressAmount, 0.0f),
      reverseCompressVoices (settingsTree, SettingRanges::reverseCompressAmount, 0.0f),
      velSens (settingsTree, SettingRanges::velSens, 1.0f),
      outputVol (settingsTree, SettingRanges::outputVol, 0.0f),
      detuneCents (settingsTree, SettingRanges::detuneCents, 0),
      midiChannel (settingsTree, SettingRanges::midiChannel, 0),
      pitchBendRange (settingsTree, SettingRanges::pitchBendRange, 2),
      sampleOffset (settingsTree, SettingRanges::sampleOffset, 0.0f),
      reverseSamplers (settingsTree, SettingRanges::reverseSamplers, ReverseType::off),
      reverseSampleLength (settingsTree, SettingRanges::reverseSampleLength, 1.5f),
      reverseSampleLengthBpm (settingsTree, SettingRanges::reverseSampleLengthBpm, 1.0f),
      attack (settingsTree, SettingRanges::attack, 0.0f),
      decay (settingsTree, SettingRanges::decay, 0.0f),
      sustain (settingsTree, SettingRanges::sustain, 0.0f),
      release (settingsTree, SettingRanges::release, 0.0f)
{
}
