#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <limits>
#include <type_traits>

#include "SettingRanges.h"

/** A cached, range-limited view of one numeric property of the "settings" tree.

    The property's value is read as a number; a missing property reads the default, so does a
    value that is not finite, and any other value is limited to [minimum, maximum] (integer and
    enumeration types are then cut toward zero). The tree always keeps what it was given.
    The cached value is atomic, so the audio thread may read it while the message thread writes.
*/
template <typename T>
class CachedSetting : private juce::ValueTree::Listener
{
    static_assert (std::is_arithmetic_v<T> || std::is_enum_v<T>, "settings are numbers");

public:
    CachedSetting (juce::ValueTree& tree, const juce::Identifier& property, T defaultToUse,
                   double minimumValue = std::numeric_limits<int>::lowest(),
                   double maximumValue = std::numeric_limits<int>::max())
        : targetTree (tree),
          targetProperty (property),
          defaultValue (defaultToUse),
          minimum (minimumValue),
          maximum (maximumValue),
          cachedValue (defaultToUse)
    {
        refresh();
        targetTree.addListener (this);
    }

    /** A setting that the host can change, limited to its range of the shared table. */
    CachedSetting (juce::ValueTree& tree, const SettingRange& range, T defaultToUse)
        : CachedSetting (tree, range.settingID, defaultToUse, range.minimum, range.maximum)
    {
    }

    ~CachedSetting() override
    {
        targetTree.removeListener (this);
    }

    T get() const noexcept                       { return cachedValue.load (std::memory_order_acquire); }
    operator T() const noexcept                  { return get(); }

    bool isUsingDefault() const                  { return ! targetTree.hasProperty (targetProperty); }
    T getDefault() const noexcept                { return defaultValue; }
    double getMinimum() const noexcept           { return minimum; }
    double getMaximum() const noexcept           { return maximum; }
    const juce::Identifier& getPropertyID() const { return targetProperty; }

    /** Writes the value into the tree when it differs from the tree's value or the property is
        missing; the cached value then follows the tree (limited). */
    CachedSetting& operator= (T newValue)
    {
        const auto v = toVar (newValue);

        if (isUsingDefault() || targetTree[targetProperty] != v)
            targetTree.setProperty (targetProperty, v, nullptr);

        return *this;
    }

    /** The value that a property holding v gives (the rule described above). */
    T limit (const juce::var& v) const
    {
        const double number = toNumber (v);

        if (! std::isfinite (number))
            return defaultValue;

        const double limited = juce::jlimit (minimum, maximum, number);

        if constexpr (std::is_same_v<T, bool>)
            return limited != 0.0;
        else if constexpr (std::is_enum_v<T>)
            return static_cast<T> (static_cast<int> (limited));
        else
            return static_cast<T> (limited);
    }

private:
    static double toNumber (const juce::var& v)
    {
        if (v.isString())
        {
            if constexpr (std::is_same_v<T, bool>)
                return static_cast<bool> (v) ? 1.0 : 0.0;
            else
                return v.toString().getDoubleValue();
        }

        return static_cast<double> (v);
    }

    static juce::var toVar (T value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return juce::var (value);
        else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
            return juce::var (static_cast<int> (value));
        else
            return juce::var (static_cast<double> (value));
    }

    void refresh()
    {
        if (const auto* property = targetTree.getPropertyPointer (targetProperty))
            cachedValue.store (limit (*property), std::memory_order_release);
        else
            cachedValue.store (defaultValue, std::memory_order_release);
    }

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty) override
    {
        if (changedProperty == targetProperty && changedTree == targetTree)
            refresh();
    }

    juce::ValueTree targetTree;
    juce::Identifier targetProperty;
    T defaultValue;
    double minimum, maximum;
    std::atomic<T> cachedValue;

    JUCE_DECLARE_NON_COPYABLE (CachedSetting)
};
