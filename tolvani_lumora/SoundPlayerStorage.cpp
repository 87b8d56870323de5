/*
 * Hands out fixed-size blocks from chunks that are added but not freed before the process ends,
 * and falls back to the heap when no block can serve. Free blocks form a lock-free stack. Its
 * links live in each chunk's next array, beside the block memory rather than in it, and its head
 * packs the top block's index with a change count. allocate writes a header holding the block's
 * index and origin in front of the object, and deallocate reads that header back to choose between
 * the pool and the heap.
 */
#include "SoundPlayerStorage.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
 #include <sanitizer/asan_interface.h>
 // Under AddressSanitizer a free block is marked unaddressable, so a use after deallocate is
 // reported; otherwise the macros do nothing.
 #define TOLVANI_POISON(p, n)   ASAN_POISON_MEMORY_REGION (p, n)
 #define TOLVANI_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION (p, n)
#else
 #define TOLVANI_POISON(p, n)   juce::ignoreUnused (p, n)
 #define TOLVANI_UNPOISON(p, n) juce::ignoreUnused (p, n)
#endif

//==============================================================================
namespace
{
// Origin tags stored in each header; deallocate compares against them to choose between the free
// list and ::operator delete.
constexpr juce::uint32 poolOrigin = 0x504c4159u;
constexpr juce::uint32 heapOrigin = 0x48454150u;

// Aligned to 16, so sizeof is 16 and the object placed after the header starts 16-byte aligned, as
// the chunk memory does.
struct alignas (16) BlockHeader
{
    juce::uint32 index;
    juce::uint32 origin;
};

static_assert (sizeof (BlockHeader) <= SoundPlayerStorage::headerSize);

constexpr juce::uint64 indexMask = 0xffffffffu;

// Builds the next head with the change count plus one in the high half and the new index in the
// low half; e.g. current 0x00000005'00000007 with index 3 gives 0x00000006'00000003.
juce::uint64 withNextTag (juce::uint64 current, juce::uint32 index) noexcept
{
    return (((current >> 32) + 1) << 32) | index;
}
} // namespace

// Block i of chunk c has the global index c * blocksPerChunk + i; its free-list link is next[i]
// and its bytes start at memory + i * blockSize.
struct SoundPlayerStorage::Chunk
{
    std::array<std::atomic<juce::uint32>, blocksPerChunk> next;
    alignas (16) std::byte memory[blocksPerChunk * blockSize];
};

SoundPlayerStorage& SoundPlayerStorage::getInstance()
{
    static SoundPlayerStorage storage;
    return storage;
}

// Blocks still on the free list are poisoned, so each chunk is unpoisoned before its memory goes
// back to the heap.
SoundPlayerStorage::~SoundPlayerStorage()
{
    for (auto& c : chunks)
    {
        if (auto* chunk = c.load())
        {
            TOLVANI_UNPOISON (chunk->memory, sizeof (chunk->memory));
            delete chunk;
        }
    }
}

// Negative counts add nothing. Chunks are added until capacity covers every reservation or
// maxChunks is reached; e.g. 1500 reserved with 1024 blocks adds one chunk, giving 2048.
void SoundPlayerStorage::reserve (int numPlayers)
{
    const juce::ScopedLock sl (reserveLock);
    numReserved += juce::jmax (0, numPlayers);

    while (getCapacity() < numReserved && numChunks.load() < maxChunks)
        addChunk();
}

void SoundPlayerStorage::release (int numPlayers)
{
    const juce::ScopedLock sl (reserveLock);
    // Clamped at zero, and no chunk is freed, so a later reserve may find the capacity already
    // there.
    numReserved = juce::jmax (0, numReserved - juce::jmax (0, numPlayers));
}

int SoundPlayerStorage::getNumReserved() const
{
    const juce::ScopedLock sl (reserveLock);
    return numReserved;
}

int SoundPlayerStorage::getCapacity() const noexcept
{
    return numChunks.load (std::memory_order_acquire) * (int) blocksPerChunk;
}

int SoundPlayerStorage::getNumFree() const noexcept
{
    return numFree.load (std::memory_order_relaxed);
}

void SoundPlayerStorage::addChunk()
{
    // A relaxed load is enough: addChunk runs only from reserve under reserveLock, so no other
    // thread writes numChunks.
    const auto k = numChunks.load (std::memory_order_relaxed);
    auto* chunk = new Chunk;
    TOLVANI_POISON (chunk->memory, sizeof (chunk->memory));

    // The chunk pointer and count are published before any of its blocks is pushed, so any index a
    // thread pops maps to a stored chunk.
    chunks[(size_t) k].store (chunk, std::memory_order_release);
    numChunks.store (k + 1, std::memory_order_release);

    // Pushed last to first, so that the first blocks of the chunk are handed out first.
    for (auto i = blocksPerChunk; i-- > 0;)
        push ((juce::uint32) k * blocksPerChunk + i);
}

// Index 2050 is chunk 2, block 2, so it lies 2048 bytes into that chunk's memory.
std::byte* SoundPlayerStorage::blockAt (juce::uint32 index) const noexcept
{
    auto* chunk = chunks[index / blocksPerChunk].load (std::memory_order_acquire);
    return chunk->memory + (size_t) (index % blocksPerChunk) * blockSize;
}

std::atomic<juce::uint32>& SoundPlayerStorage::nextOf (juce::uint32 index) const noexcept
{
    auto* chunk = chunks[index / blocksPerChunk].load (std::memory_order_acquire);
    return chunk->next[index % blocksPerChunk];
}

// Pops the top block with a compare-and-swap; on failure compare_exchange_weak reloads current and
// the loop retries. Returns noBlock when the list is empty.
juce::uint32 SoundPlayerStorage::pop() noexcept
{
    auto current = head.load (std::memory_order_acquire);

    for (;;)
    {
        const auto index = (juce::uint32) (current & indexMask);

        if (index == noBlock)
            return noBlock;

        // A stale read here (another thread took the block meanwhile) is caught by the change count.
        const auto next = nextOf (index).load (std::memory_order_relaxed);

        // The bumped change count makes the swap fail if the head was popped and pushed back with
        // the same index in between.
        if (head.compare_exchange_weak (current, withNextTag (current, next),
                                        std::memory_order_acq_rel, std::memory_order_acquire))
        {
            numFree.fetch_sub (1, std::memory_order_relaxed);
            return index;
        }
    }
}

// The link to the old head is written before the swap publishes the block. Release ordering makes
// it visible to a pop that acquires head, and each retry rewrites it with the fresh head.
void SoundPlayerStorage::push (juce::uint32 index) noexcept
{
    auto current = head.load (std::memory_order_relaxed);

    for (;;)
    {
        nextOf (index).store ((juce::uint32) (current & indexMask), std::memory_order_relaxed);

        if (head.compare_exchange_weak (current, withNextTag (current, index),
                                        std::memory_order_release, std::memory_order_relaxed))
            break;
    }

    // numFree changes after the swap, so a reader may see it lag behind a concurrent push or pop.
    numFree.fetch_add (1, std::memory_order_relaxed);
}

// Requests of at most maxObjectSize (1008) bytes take a pool block. Larger ones, or any request
// while the list is empty, get size + headerSize heap bytes (2000 becomes 2016) with noBlock as
// the header's index.
void* SoundPlayerStorage::allocate (std::size_t size)
{
    if (size <= maxObjectSize)
    {
        const auto index = pop();

        if (index != noBlock)
        {
            auto* block = blockAt (index);
            TOLVANI_UNPOISON (block, blockSize);
            new (block) BlockHeader { index, poolOrigin };
            return block + headerSize;
        }
    }

    auto* block = static_cast<std::byte*> (::operator new (size + headerSize));
    new (block) BlockHeader { noBlock, heapOrigin };
    return block + headerSize;
}

void SoundPlayerStorage::deallocate (void* p) noexcept
{
    if (p == nullptr)
        return;

    // The header sits headerSize bytes before the pointer that allocate returned.
    auto* block = static_cast<std::byte*> (p) - headerSize;
    const auto header = *reinterpret_cast<const BlockHeader*> (block);

    if (header.origin == poolOrigin)
    {
        // Poisoning before push is sound because push writes only the chunk's next array, not the
        // block.
        TOLVANI_POISON (block, blockSize);
        push (header.index);
        return;
    }

    jassert (header.origin == heapOrigin);
    ::operator delete (block);
}

// Reserves in the constructor and releases the same amount in the destructor, keeping the
// storage's count matched to the live Reservations.
SoundPlayerStorage::Reservation::Reservation (int numPlayers) : amount (numPlayers)
{
    getInstance().reserve (amount);
}

SoundPlayerStorage::Reservation::~Reservation()
{
    getInstance().release (amount);
}
