// Counts heap use on the rendering thread: this file replaces the global allocation functions of
// the whole test program; only the thread that has switched counting on is counted.
#include <gtest/gtest.h>

#include "EngineTestHelpers.h"

#include <cstdlib>
#include <new>
#include <thread>

namespace
{
// Allocation and release tallies, updated by every thread but raised only while that thread's flag
// below is set; the rendering thread resets them with exchange and the test reads them after join.
std::atomic<long> allocationsCounted { 0 };
std::atomic<long> releasesCounted { 0 };
// thread_local, so allocations made meanwhile by the test framework or any other thread are never
// counted, even though these operators replace the global ones for the whole program.
thread_local bool countOnThisThread = false;

void* allocateCounted (std::size_t size)
{
    if (countOnThisThread)
        ++allocationsCounted;

    // A zero-byte request becomes one byte, so a successful allocation does not come back as null,
    // which orThrow would report as bad_alloc.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateCountedAligned (std::size_t size, std::align_val_t alignment)
{
    if (countOnThisThread)
        ++allocationsCounted;

    const auto a = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment for aligned_alloc; for example, size
    // 10 with alignment 16 gives (10 + 15) / 16 * 16 = 16, and size 0 also gives 16.
    return std::aligned_alloc (a, ((size == 0 ? 1 : size) + a - 1) / a * a);
}

void releaseCounted (void* p) noexcept
{
    // Deleting null is not counted as a release, but it still goes through free, which ignores it.
    if (p != nullptr && countOnThisThread)
        ++releasesCounted;

    std::free (p);
}

// Only the throwing forms of new go through here; the nothrow forms hand null straight back to the
// caller.
void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new (std::size_t size) { return orThrow (allocateCounted (size)); }
void* operator new[] (std::size_t size) { return orThrow (allocateCounted (size)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateCounted (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateCounted (size); }
void* operator new (std::size_t size, std::align_val_t a) { return orThrow (allocateCountedAligned (size, a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (allocateCountedAligned (size, a)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateCountedAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateCountedAligned (size, a); }

// Every form of delete ends in free, because both malloc and aligned_alloc blocks are released
// with free; the size and alignment arguments are ignored.
void operator delete (void* p) noexcept { releaseCounted (p); }
void operator delete[] (void* p) noexcept { releaseCounted (p); }
void operator delete (void* p, std::size_t) noexcept { releaseCounted (p); }
void operator delete[] (void* p, std::size_t) noexcept { releaseCounted (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { releaseCounted (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { releaseCounted (p); }
void operator delete (void* p, std::align_val_t) noexcept { releaseCounted (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { releaseCounted (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { releaseCounted (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseCounted (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseCounted (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseCounted (p); }

using namespace enginetest;

namespace
{
/** Blocks of MIDI full of notes (velocity 0 among them), note-offs, pedal changes on two
    channels, pitch-wheel moves and all-notes-off, dense enough that voices are stolen. */
std::vector<juce::MidiBuffer> makeStorm (int numBlocks, int blockSize)
{
    // The fixed seed makes the storm identical on every run, so the warm-up pass and the counted
    // pass see the same MIDI.
    juce::Random random (1234);
    std::vector<juce::MidiBuffer> blocks ((size_t) numBlocks);
    // Indexed by channel 1 or 2, so index 0 stays unused.
    bool pedalDown[3] {};

    for (int b = 0; b < numBlocks; ++b)
    {
        auto& midi = blocks[(size_t) b];
        const int numNotes = random.nextInt (9);

        for (int i = 0; i < numNotes; ++i)
        {
            const int channel = 1 + random.nextInt (2);
            const int note = 21 + random.nextInt (88);
            // About one note-on in ten has velocity 0.
            const int velocity = random.nextInt (10) == 0 ? 0 : 1 + random.nextInt (127);
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), random.nextInt (blockSize));
            // The note-off picks its own random note, so most note-offs do not match a sounding
            // note.
            midi.addEvent (juce::MidiMessage::noteOff (channel, 21 + random.nextInt (88)), random.nextInt (blockSize));
        }

        if (b % 7 == 0)
        {
            const int channel = 1 + random.nextInt (2);
            pedalDown[channel] = ! pedalDown[channel];
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, pedalDown[channel] ? 127 : 0), random.nextInt (blockSize));
        }

        if (b % 5 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1 + random.nextInt (2), random.nextInt (16384)), random.nextInt (blockSize));

        // Blocks 59 and 179 send controller 123 and block 119 sends 120, both with value 0 at
        // offset 0.
        if (b % 60 == 59)
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + random.nextInt (2), b % 120 == 59 ? 123 : 120, 0), 0);
    }

    return blocks;
}
} // namespace

TEST (RealTimeRendering, NoHeapUseOnTheRenderingThread)
{
    EngineFixture f;
    f.loadLayers ({ Trigger::noteOn, Trigger::noteOff, Trigger::noteOffNoSustain, Trigger::noteOnSingle,
                    Trigger::sustainOn, Trigger::sustainOff, Trigger::none });

    auto& dense = f.addPoint (0, 60, 90, 0.01f);
    dense.playersPerStart = 33;   // a stolen voice then holds more than 64 players: the ring turns
    f.addPoint (0, 90, 60, 0.01f);
    f.addPoint (1, 60, 90, 0.01f).tree.setProperty ("release", 0.02, nullptr);
    f.addPoint (2, 60, 90, 0.01f).tree.setProperty ("release", 0.02, nullptr);
    f.addPoint (3, 60, 90, 0.01f);
    f.addPoint (4, 0, 127, 0.01f);
    f.addPoint (4, 1, 127, 0.01f);
    f.addPoint (5, 0, 127, 0.01f);
    f.addPoint (6, 60, 90, 0.01f);

    for (auto* layer : f.engine.layers)
        for (auto& point : layer->getSounds())
            static_cast<TestSoundPoint*> (point.get())->log = nullptr;

    auto& settings = f.engine.preset.settingsTree;
    settings.setProperty ("useGlobalADSR", true, nullptr);
    settings.setProperty ("attack", 0.002, nullptr);
    settings.setProperty ("decay", 0.05, nullptr);
    settings.setProperty ("sustain", -6.0, nullptr);
    settings.setProperty ("release", 0.03, nullptr);
    settings.setProperty ("outputvol", -3.0, nullptr);

    constexpr int blockSize = 128;
    // Built before counting starts, so the storm's own buffers are never counted.
    const auto storm = makeStorm (200, blockSize);
    long warmUpCount = 0, sanityCount = 0;

    std::thread renderer ([&]
    {
        // The buffer is allocated before the flag is set, so it is not counted.
        juce::AudioBuffer<float> buffer (2, blockSize);

        const auto play = [&]
        {
            for (const auto& midi : storm)
            {
                buffer.clear();
                f.engine.renderNextBlock (buffer, midi, 0, blockSize);
            }
        };

        countOnThisThread = true;
        // The warm-up pass may allocate, for example on first use; exchange keeps its count for
        // the failure message and resets the tally to zero.
        play();   // warm-up
        warmUpCount = allocationsCounted.exchange (0);

        // A volatile static pointer keeps this new and delete from being optimised away, so the
        // check shows that the replaced operators really count on this thread.
        static int* volatile sink = nullptr;
        sink = new int (1);
        delete sink;
        sanityCount = allocationsCounted.exchange (0);
        // Clears the sanity delete and the warm-up releases, so the counted pass starts from zero
        // releases.
        releasesCounted = 0;

        play();
        // Switched off before the thread ends, so the lambda's and buffer's teardown is not
        // counted.
        countOnThisThread = false;
    });
    // join makes the counters and the two locals written by the renderer visible here.
    renderer.join();

    EXPECT_EQ (sanityCount, 1) << "the counter sees the rendering thread's allocations";
    EXPECT_EQ (allocationsCounted.load(), 0) << "warm-up allocated " << warmUpCount;
    EXPECT_EQ (releasesCounted.load(), 0);
    // Shows the storm actually stole sounding voices, so the allocation-free result covers voice
    // stealing too.
    EXPECT_GT (dense.cutsOfSoundingPlayers.load(), 0) << "voices were stolen";
}
