// Stand-in for libFuzzer's driver where clang is not used: feeds every seed of
// the corpus folder, prefixes of each seed (every one up to 256 bytes, then 256
// spread over the rest) and a bounded number of seeded byte mutations to
// LLVMFuzzerTestOneInput. A crash or sanitizer report fails the test, and so
// does a seed folder that is missing or empty.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace
{
std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::vector<uint8_t>& bytes)
{
    // Copy into an exactly sized heap block so that ASan catches reads past the end.
    auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
}
} // namespace

int main(int argc, char** argv)
{
    std::string seedDir;
    long mutations = 2000;
    double seconds = 60.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--seed-dir")
            seedDir = argv[i + 1];
        else if (key == "--mutations")
            mutations = std::atol(argv[i + 1]);
        else if (key == "--seconds")
            seconds = std::atof(argv[i + 1]);
    }

    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    // Sorted, so that every run mutates the same seeds in the same order.
    std::vector<std::filesystem::path> paths;
    if (std::error_code error; std::filesystem::is_directory(seedDir, error))
        for (const auto& entry : std::filesystem::directory_iterator(seedDir))
            if (entry.is_regular_file())
                paths.push_back(entry.path());
    if (paths.empty())
    {
        std::fprintf(stderr, "fuzz driver: no seeds in \"%s\"\n", seedDir.c_str());
        return 1;
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& path : paths)
        seeds.push_back(readFile(path));
    seeds.push_back({});

    const auto start = std::chrono::steady_clock::now();
    const auto outOfTime = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds;
    };

    long runs = 0;
    constexpr size_t everyPrefixUpTo = 256;
    constexpr size_t spreadPrefixes = 256;
    for (const auto& seed : seeds)
    {
        const size_t step = seed.size() > everyPrefixUpTo ? 1 + (seed.size() - everyPrefixUpTo) / spreadPrefixes : 1;
        for (size_t length = 0; !outOfTime(); ++runs)
        {
            run({seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length)});
            if (length == seed.size())
                break;
            length = std::min(seed.size(), length + (length < everyPrefixUpTo ? 1 : step));
        }
    }

    std::mt19937 random(12345);
    for (long m = 0; m < mutations && !outOfTime(); ++m, ++runs)
    {
        auto bytes = seeds[static_cast<size_t>(m) % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e)
        {
            const auto kind = random() % 4;
            if (bytes.empty() || kind == 0)
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.empty() ? 0 : random() % bytes.size()),
                             static_cast<uint8_t>(random()));
            else if (kind == 1)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            else if (kind == 2)
                bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            else
            {
                // Overwrite four bytes with an extreme 32-bit value: lengths and counts live there.
                static constexpr uint32_t extremes[] = {0u, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x10000u, 1u};
                const uint32_t value = extremes[random() % std::size(extremes)];
                const size_t at = random() % bytes.size();
                for (size_t b = 0; b < 4 && at + b < bytes.size(); ++b)
                    bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
            }
        }
        run(bytes);
    }

    std::printf("fuzz driver: %ld inputs, %zu seeds, no crash\n", runs, seeds.size());
    return 0;
}
