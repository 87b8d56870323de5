#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>

/** A fixed-capacity list of counted references that never touches the heap. Adding to a full
    list fails; removal keeps the order of the other entries. */
template <typename ObjectType, int maxSize>
class FixedReferenceList
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ObjectType>;
    static constexpr int capacity = maxSize;

    FixedReferenceList() = default;
    ~FixedReferenceList()                                   { clear(); }

    int size() const noexcept                               { return numItems; }
    bool isEmpty() const noexcept                           { return numItems == 0; }
    bool isFull() const noexcept                            { return numItems == capacity; }

    /** The entry, or null for an index out of range. */
    ObjectType* operator[] (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, numItems) ? items[(size_t) index].get() : nullptr;
    }

    const Ptr& getReference (int index) const noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numItems));
        return items[(size_t) index];
    }

    /** Appends the object; returns false (and keeps nothing) when the list is full. */
    bool add (Ptr object) noexcept
    {
        if (numItems == capacity)
            return false;

        items[(size_t) numItems++] = std::move (object);
        return true;
    }

    /** Puts the object at the index and returns the entry it replaced. */
    Ptr exchange (int index, Ptr object) noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numItems));
        std::swap (items[(size_t) index], object);
        return object;
    }

    /** Takes the entry out, moving the later ones down, and returns it. */
    Ptr removeAndReturn (int index) noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numItems));
        Ptr removed = std::move (items[(size_t) index]);

        for (int i = index + 1; i < numItems; ++i)
            items[(size_t) i - 1] = std::move (items[(size_t) i]);

        --numItems;
        return removed;
    }

    /** Releases the entries, last first. */
    void clear() noexcept
    {
        while (numItems > 0)
        {
            Ptr last = std::move (items[(size_t) --numItems]);
            juce::ignoreUnused (last);
        }
    }

    const Ptr* begin() const noexcept                       { return items.data(); }
    const Ptr* end() const noexcept                         { return items.data() + numItems; }

private:
    std::array<Ptr, (size_t) maxSize> items;
    int numItems = 0;

    JUCE_DECLARE_NON_COPYABLE (FixedReferenceList)
};
