/*
 * Checks that a ValueTree stores an int property and returns it.
 */
#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>
TEST (Smoke, TreeWorks) { juce::ValueTree t ("settings"); t.setProperty ("a", 1, nullptr); EXPECT_EQ ((int) t["a"], 1); }
