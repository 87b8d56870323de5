#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <type_traits>

#include "EngineTypes.h"

// How a ConstrainedCachedValue reads its property from a juce::var and writes it back.
template <typename T, typename Enable = void>
struct ConstrainedValueConversion
{
    static T fromVar (const juce::var& v)        { return static_cast<T> (v); }
    static juce::var toVar (const T& value)      { return juce::var (value); }
};

template <>
struct ConstrainedValueConversion<float>
{
    static float fromVar (const juce::var& v)    { return static_cast<float> (static_cast<double> (v)); }
    static juce::var toVar (float value)         { return juce::var (static_cast<double> (value)); }
};

template <>
struct ConstrainedValueConversion<juce::String>
{
    static juce::String fromVar (const juce::var& v)    { return v.toString(); }
    static juce::var toVar (const juce::String& value)  { return juce::var (value); }
};

template <typename T>
struct ConstrainedValueConversion<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static T fromVar (const juce::var& v)        { return static_cast<T> (static_cast<int> (v)); }
    static juce::var toVar (T value)             { return juce::var (static_cast<int> (value)); }
};

// Storage of the cached value: scalars live in an atomic so that other threads may read them
// while the tree's writer updates them; other types (texts) are plain fields.
template <typename T, bool isScalar = std::is_arithmetic_v<T> || std::is_enum_v<T>>
class CachedValueStorage
{
public:
    explicit CachedValueStorage (const T& v) : value (v) {}
    T load() const noexcept                      { return value.load (std::memory_order_acquire); }
    void store (const T& v) noexcept             { value.store (v, std::memory_order_release); }

private:
    std::atomic<T> value;
};

template <typename T>
class CachedValueStorage<T, false>
{
public:
    explicit CachedValueStorage (const T& v) : value (v) {}
    T load() const                               { return value; }
    void store (const T& v)                      { value = v; }

private:
    T value;
};

/** A cached view of one property of a juce::ValueTree that passes every value read from or
    written to the tree through a constrainer function (the identity unless one is set).

    The cached value follows the tree synchronously on the writing thread; scalar values may be
    read from any thread. Reading never writes the tree.
*/
template <typename T>
class ConstrainedCachedValue : private juce::ValueTree::Listener
{
public:
    using Constrainer = std::function<T (T)>;

    ConstrainedCachedValue (juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager* um)
        : ConstrainedCachedValue (tree, property, um, T())
    {
    }

    ConstrainedCachedValue (juce::ValueTree& tree, const juce::Identifier& property, juce::UndoManager*,
                            const T& defaultToUse)
        : constrainer ([] (T v) { return v; }),
          targetTree (tree),
          targetProperty (property),
          undoManager (nullptr),
          defaultValue (defaultToUse),
          cachedValue (defaultToUse)
    {
        refresh();
        targetTree.addListener (this);
    }

    ~ConstrainedCachedValue() override
    {
        targetTree.removeListener (this);
    }

    /** Installs a new constrainer and assigns the constrained current value (which writes the
        tree when the result differs or the property is missing). */
    void setConstrainer (Constrainer newConstrainer)
    {
        constrainer = std::move (newConstrainer);

        if (targetTree.isValid())
            *this = constrainer (get());
    }

    /** Constrains, caches and writes the value; the tree is written only when the constrained
        value differs from the cached one or the property is missing. */
    ConstrainedCachedValue& operator= (const T& newValue)
    {
        const T constrained = constrainer (newValue);

        if (constrained != get() || ! targetTree.hasProperty (targetProperty))
        {
            cachedValue.store (constrained);

            if (targetTree.isValid())
                targetTree.setProperty (targetProperty, ConstrainedValueConversion<T>::toVar (constrained), nullptr);
        }

        return *this;
    }

    T get() const noexcept (std::is_arithmetic_v<T> || std::is_enum_v<T>)     { return cachedValue.load(); }
    operator T() const noexcept (std::is_arithmetic_v<T> || std::is_enum_v<T>) { return cachedValue.load(); }

    bool isUsingDefault() const                      { return ! targetTree.hasProperty (targetProperty); }
    T getDefault() const                             { return defaultValue; }

    /** Replaces the value read while the property is missing; the cached value is unchanged. */
    void setDefault (const T& newDefault)            { defaultValue = newDefault; }
    const juce::Identifier& getPropertyID() const    { return targetProperty; }
    juce::ValueTree& getValueTree()                  { return targetTree; }

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changedProperty) override
    {
        if (changedProperty == targetProperty && changedTree == targetTree)
            refresh();
    }

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

private:
    void refresh()
    {
        if (const auto* property = targetTree.getPropertyPointer (targetProperty))
            cachedValue.store (constrainer (ConstrainedValueConversion<T>::fromVar (*property)));
        else
            cachedValue.store (defaultValue);
    }

    Constrainer constrainer;
    juce::ValueTree targetTree;
    juce::Identifier targetProperty;
    juce::UndoManager* undoManager;
    T defaultValue;
    CachedValueStorage<T> cachedValue;

    JUCE_DECLARE_NON_COPYABLE (ConstrainedCachedValue)
};
