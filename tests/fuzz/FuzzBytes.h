#pragma once

#include <cstddef>
#include <cstdint>

/** Marks harness code (input synthesis, reference models, output checks) that libFuzzer
    need not trace: its coverage says nothing about the code under test, and tracing its
    loops would take most of each run. */
#if defined(__clang__)
#define QUELLUM_FUZZ_HARNESS __attribute__((no_sanitize("coverage")))
#else
#define QUELLUM_FUZZ_HARNESS
#endif

namespace quellum::fuzz
{

/** Reads a fuzz input byte by byte; past its end every read gives 0, so a
    target can decode any input, however short, into a sequence of operations. */
class FuzzBytes
{
public:
    FuzzBytes(uint8_t const* d, size_t n) : data(d), size(n) {}

    /** True once every byte has been read. */
    bool empty() const { return position >= size; }

    /** The next byte, or 0 past the end. */
    unsigned next() { return position < size ? data[position++] : 0u; }

    /** The next two bytes, little-endian. */
    unsigned next16() { return next() | (next() << 8); }

private:
    uint8_t const* data;
    size_t size;
    size_t position = 0;
};

} // namespace quellum::fuzz
