// Host stress of the built Quellum 3.vst3's editor on a virtual screen: an audio-side thread
// processes blocks and automates every parameter the whole time, while the host opens the
// editor in a window, lets it refresh, and closes it again, fifty times. The process must
// survive it (and the sanitizers find nothing), and the heap must not grow with the reopens.

#include "tools/common/Display.h"
#include "EditorHostWindow.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's count of live heap bytes (its quarantine left out).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace quellum::testing;
namespace display = quellum::tools::display;

namespace
{

[[maybe_unused]] bool const displayPrepared = display::prepare();

/** Bytes of heap in use by the whole process (the plug-in shares the allocator). */
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    auto const info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

/** Blocks of noise through the plug-in with a few parameters moved before each, as a host's
    automation would, until stopped. */
class AutomatingAudioSide
{
public:
    explicit AutomatingAudioSide(juce::AudioPluginInstance& pluginToDrive) : plugin(pluginToDrive)
    {
        worker = std::thread([this] { run(); });
    }
    ~AutomatingAudioSide()
    {
        running = false;
        worker.join();
    }
    AutomatingAudioSide(AutomatingAudioSide const&) = delete;
    AutomatingAudioSide& operator=(AutomatingAudioSide const&) = delete;

    long blocks() const { return processed.load(); }
    long parameterChanges() const { return changes.load(); }

private:
    void run()
    {
        constexpr int blockSize = 512;
        std::minstd_rand random(20261219);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        auto const& parameters = plugin.getParameters();
        int next = 0;
        while (running)
        {
            for (int i = 0; i < 4; ++i)
            {
                parameters[next]->setValue(unit(random));
                next = (next + 1) % parameters.size();
                ++changes;
            }
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample(channel, n, 0.2f * (unit(random) - 0.5f));
            plugin.processBlock(buffer, midi);
            ++processed;
            // About twice real time at 48 kHz: the editor sees fresh spectra on every refresh.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running{true};
    std::atomic<long> processed{0};
    std::atomic<long> changes{0};
    std::thread worker;
};

/** Opens the editor in a host window, lets it refresh for a while and closes it. */
void openShowAndClose(juce::AudioPluginInstance& plugin, int showMs)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    {
        HostWindow window(*editor);
        ASSERT_TRUE(pumpMessagesUntil([&] { return editor->isShowing(); }, 5000));
        pumpMessagesUntil([] { return false; }, showMs);
    }
    editor.reset();
    pumpMessagesUntil([] { return false; }, 10);
}

TEST(EditorHostStress, ReopenedFiftyTimesWhileEveryParameterIsAutomated)
{
    ASSERT_TRUE(display::available()) << "needs a display: run under xvfb-run";
    TemporaryConfig config;
    auto plugin = loadPlugin(pluginBundlePath());
    ASSERT_NE(plugin, nullptr);

    // Fifty openings of three refreshes each while the audio side automates.
    std::size_t heapAt10 = 0, heapAt50 = 0;
    {
        AutomatingAudioSide audio(*plugin);
        for (int round = 1; round <= 50; ++round)
        {
            ASSERT_NO_FATAL_FAILURE(openShowAndClose(*plugin, 120)) << "round " << round;
            if (round == 10)
                heapAt10 = heapInUse();
        }
        heapAt50 = heapInUse();
        EXPECT_GT(audio.blocks(), 100);
        std::printf("automated: %ld blocks, %ld parameter changes; heap after 10 openings %zu bytes, after 50 %zu\n",
                    audio.blocks(), audio.parameterChanges(), heapAt10, heapAt50);
    }
    // The sweep includes the host's program parameter: each program change loads a preset and
    // keeps its snapshots in the settings manager's capped history, which fills within the first
    // seconds (about 1.5 MB, with or without an editor). Forty leaked editors would be far more.
    EXPECT_LT(heapAt50, heapAt10 + 4 * 1024 * 1024) << "grew by " << (heapAt50 - heapAt10) << " bytes";

    // Twenty more without automation: nothing but the editor comes and goes, and each opening
    // must leave nothing behind.
    openShowAndClose(*plugin, 40);
    auto const quietBefore = heapInUse();
    for (int round = 0; round < 20; ++round)
        ASSERT_NO_FATAL_FAILURE(openShowAndClose(*plugin, 40)) << "quiet round " << round;
    auto const quietAfter = heapInUse();
    std::printf("quiet: heap before 20 openings %zu bytes, after %zu\n", quietBefore, quietAfter);
    EXPECT_LT(quietAfter, quietBefore + 256 * 1024) << "grew by " << (quietAfter - quietBefore) << " bytes";

    EXPECT_EQ(display::errorCount(), 0) << display::lastErrorText();
    plugin.reset();
    pumpMessagesUntil([] { return false; }, 50);
}

} // namespace
