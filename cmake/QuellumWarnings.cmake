# Warnings and sanitizers for our own targets. The signal code relies on IEEE
# infinities and NaN, so no fast-math flag of any kind is ever added here.
add_library(quellum_options INTERFACE)
target_compile_options(quellum_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wno-missing-field-initializers
    $<$<CONFIG:Release>:-O3>)
if(QUELLUM_WERROR)
    target_compile_options(quellum_options INTERFACE -Werror)
endif()
if(QUELLUM_SANITIZE)
    target_compile_options(quellum_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(quellum_options INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer for the concurrency tests (scripts/build tsan); it cannot be
# combined with AddressSanitizer. Suppressions, when the race lies outside our
# code: cmake/tsan-suppressions.txt, which scripts/test passes in TSAN_OPTIONS.
option(QUELLUM_TSAN "Build with ThreadSanitizer" OFF)
if(QUELLUM_TSAN)
    if(QUELLUM_SANITIZE OR QUELLUM_FUZZ)
        message(FATAL_ERROR "QUELLUM_TSAN cannot be combined with QUELLUM_SANITIZE or QUELLUM_FUZZ")
    endif()
    # -Wno-tsan: ThreadSanitizer does not model std::atomic_thread_fence (gcc warns);
    # the one fence in our code orders a sole owner's writes after the other owners'
    # reads, which the tests under it do not exercise across threads.
    target_compile_options(quellum_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
    target_link_options(quellum_options INTERFACE -fsanitize=thread)
endif()

if(QUELLUM_FUZZ)
    target_compile_options(quellum_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-ignorelist.txt)
    target_link_options(quellum_options INTERFACE -fsanitize=address,undefined)
endif()
