#include "Preset.h"

// Limits are the ranges of the host parameters of the same names; the voice-compression
// amounts are copies of 0..1 parameters.
Preset::Preset()
    : presetTree ("preset"),
      settingsTree ("settings"),
      noteSearchMode (settingsTree, "notesearchmode", NoteSearchMode::preferAbove),
      toneShift (settingsTree, "toneshift", 0, -24, 24),
      useGlobalADSR (settingsTree, "useGlobalADSR", false),
      forwardCompressVoices (settingsTree, "forwardcompressvoices", 0.0f, 0, 1),
      reverseCompressVoices (settingsTree, "reversecompressvoices", 0.0f, 0, 1),
      velSens (settingsTree, "velsens", 1.0f, 0, 1),
      outputVol (settingsTree, "outputvol", 0.0f, -60, 20),
      detuneCents (settingsTree, "detunecents", 0, -1200, 1200),
      midiChannel (settingsTree, "midichannel", 0, 0, 16),
      pitchBendRange (settingsTree, "pitchbendrange", 2, 0, 12),
      sampleOffset (settingsTree, "sampleoffset", 0.0f, 0, 3),
      reverseSamplers (settingsTree, "reversesamplers", ReverseType::off, 0, 4),
      reverseSampleLength (settingsTree, "reversesamplelength", 1.5f, 0, 10),
      reverseSampleLengthBpm (settingsTree, "reversesamplelengthbpm", 1.0f, 0.0625, 32),
      attack (settingsTree, "attack", 0.0f, 0.002, 5),
      decay (settingsTree, "decay", 0.0f, 0.002, 5),
      sustain (settingsTree, "sustain", 0.0f, -60, 0),
      release (settingsTree, "release", 0.0f, 0.001, 10)
{
}
