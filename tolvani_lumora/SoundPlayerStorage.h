#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>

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
