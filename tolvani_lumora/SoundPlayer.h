#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "SoundLayer.h"
#include "SoundPoint.h"

class VoicePoint;

/** Process-wide storage from which every SoundPlayer is allocated, so that making a player on the
    audio thread takes no heap memory.

    Blocks of a fixed size are kept on a lock-free free list; engines reserve room for the players
    they can hold at once (reserve/release, message thread), and the storage grows in chunks that it
    keeps until the process ends. Allocation and deallocation are lock-free and may run on any
    thread. An object larger than a block, or a request while no block is free, falls back to the
    heap.
*/
class SoundPlayerStorage
{
public:
    /** Bytes of one block, the header included; a player may take blockSize - headerSize bytes. */
    static constexpr std::size_t blockSize = 1024;
    static constexpr std::size_t headerSize = 16;
    static constexpr std::size_t maxObjectSize = blockSize - headerSize;

    static SoundPlayerStorage& getInstance();

    /** Makes sure that numPlayers more blocks exist beside those reserved so far. Message thread. */
    void reserve (int numPlayers);

    /** Gives back a reservation; the blocks stay for later reservations. */
    void release (int numPlayers);

    void* allocate (std::size_t size);
    void deallocate (void* p) noexcept;

    int getNumReserved() const;
    int getCapacity() const noexcept;
    int getNumFree() const noexcept;

    /** Holds a reservation for its lifetime. */
    class Reservation
    {
    public:
        explicit Reservation (int numPlayers);
        ~Reservation();

    private:
        const int amount;
        JUCE_DECLARE_NON_COPYABLE (Reservation)
    };

    ~SoundPlayerStorage();

private:
    SoundPlayerStorage() = default;

    struct Chunk;

    static constexpr juce::uint32 blocksPerChunk = 1024;
    static constexpr int maxChunks = 4096;
    static constexpr juce::uint32 noBlock = 0xffffffffu;

    void addChunk();
    std::byte* blockAt (juce::uint32 index) const noexcept;
    std::atomic<juce::uint32>& nextOf (juce::uint32 index) const noexcept;
    juce::uint32 pop() noexcept;
    void push (juce::uint32 index) noexcept;

    std::array<std::atomic<Chunk*>, maxChunks> chunks {};
    std::atomic<int> numChunks { 0 };
    std::atomic<juce::uint64> head { noBlock };   // low 32 bits: first free block; high 32 bits: change count
    std::atomic<int> numFree { 0 };
    juce::CriticalSection reserveLock;
    int numReserved = 0;

    JUCE_DECLARE_NON_COPYABLE (SoundPlayerStorage)
};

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

/** One sound point sounding in one voice: the shared state flags, the amplitude envelope, the
    declick envelope that cuts the sound without a click, and the rule that decides what a key-up
    or pedal-up means for the player. Concrete players make the sound.

    Players are allocated from SoundPlayerStorage (class-level operator new), so subclasses must
    not be larger than SoundPlayerStorage::maxObjectSize.
*/
class SoundPlayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SoundPlayer>;

    static constexpr float declickSeconds = 0.005f;

    SoundPlayer (SoundPoint::Ptr point, VoicePoint& voice);

    /** Tells the engine of the point's layer that a player has gone. */
    ~SoundPlayer() override;

    /** Starts the player as a note-on sound; the base only marks it started. A player that
        cannot start (its point has no data yet) leaves `started` clear. */
    virtual void startNoteOnTrigger (int note, float velocity, int pitchWheelPosition);

    /** Ends the sound: with tail the envelope's release; without tail a declick cut of a started
        player, or an immediate finish of one that never started. */
    virtual void stopPlayingNote (float velocity, bool allowTailOff);

    /** Starts the player as a note-off or pedal sound; the base only marks it started. */
    virtual void startNoteOffTrigger (int note, float velocity, bool);

    /** Adds the player's samples for the range into the buffer. */
    virtual void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                  int pitchWheelPosition) = 0;

    /** What a key-up (pedalRelease false) or pedal-up (true) means for this player, by the
        trigger of its point's layer. */
    void stopNote (int note, float velocity, bool allowTailOff, bool pedalRelease);

    /** The trigger of the point's layer ("Note On" for a point without a layer). */
    SoundLayer::LayerTrigger getLayerTrigger() const noexcept;

    /** The envelope gain for the next output sample: the amplitude envelope times, once cut, the
        declick envelope. Sets `finished` when the cut has reached silence. */
    float getNextEnvelopeGain() noexcept;

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

    SoundPoint::Ptr point;
    VoicePoint& voice;
    bool hardStop = false;
    bool finished = false;
    bool released = false;
    juce::ADSR envelope;
    juce::ADSR declickEnvelope;
    bool started = false;
    bool noteOffDone = false;

private:
    JUCE_DECLARE_NON_COPYABLE (SoundPlayer)
};

/** The players that a point makes for one voice start; fixed capacity, no heap use. */
class SoundPlayerList : public FixedReferenceList<SoundPlayer, 64>
{
};

/** The points of a voice, index for index with its players. */
class SoundPointList : public FixedReferenceList<SoundPoint, 64>
{
};
