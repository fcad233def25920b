# JUCE's module translation units need gigabytes each to compile (about 3.7 GB
# under ASan + UBSan at -O2 -g, measured on juce_gui_basics.cpp), so a build with
# one job per core runs out of memory on a machine with 16 GB or with other work
# beside it. Those units go into a Ninja job pool sized from the memory available
# when the build is configured; everything else keeps every core.
#
# -DQUELLUM_HEAVY_JOBS=N overrides the computed size.
set(_quellum_gb_per_heavy_job 2)
if(QUELLUM_SANITIZE OR QUELLUM_FUZZ OR QUELLUM_TSAN)
    set(_quellum_gb_per_heavy_job 4)
endif()

# Free memory in kB: the machine's MemAvailable, or less where a memory cgroup
# (v2, or v1's memory controller) limits this process.
set(_quellum_free_kb 0)
if(EXISTS /proc/meminfo)
    file(STRINGS /proc/meminfo _quellum_available REGEX "^MemAvailable:")
    if(_quellum_available MATCHES "([0-9]+) kB")
        set(_quellum_free_kb ${CMAKE_MATCH_1})
    endif()
endif()
if(EXISTS /proc/self/cgroup)
    file(STRINGS /proc/self/cgroup _quellum_cgroups)
    foreach(_quellum_line IN LISTS _quellum_cgroups)
        set(_quellum_limit "")
        if(_quellum_line MATCHES "^0::(.*)$")
            set(_quellum_dir /sys/fs/cgroup${CMAKE_MATCH_1})
            if(EXISTS ${_quellum_dir}/memory.max AND EXISTS ${_quellum_dir}/memory.current)
                file(READ ${_quellum_dir}/memory.max _quellum_limit)
                file(READ ${_quellum_dir}/memory.current _quellum_usage)
            endif()
        elseif(_quellum_line MATCHES "^[0-9]+:([^:]*,)?memory(,[^:]*)?:(.*)$")
            set(_quellum_dir /sys/fs/cgroup/memory${CMAKE_MATCH_3})
            if(EXISTS ${_quellum_dir}/memory.limit_in_bytes AND EXISTS ${_quellum_dir}/memory.usage_in_bytes)
                file(READ ${_quellum_dir}/memory.limit_in_bytes _quellum_limit)
                file(READ ${_quellum_dir}/memory.usage_in_bytes _quellum_usage)
            endif()
        endif()
        string(STRIP "${_quellum_limit}" _quellum_limit)
        # "max" or v1's near-2^63 "unlimited" leave the machine's figure; CMake's math
        # is 64-bit, so only limits below 2^50 bytes are read.
        if(_quellum_limit MATCHES "^[0-9]+$" AND NOT _quellum_limit MATCHES "^[0-9]{16,}$")
            string(STRIP "${_quellum_usage}" _quellum_usage)
            math(EXPR _quellum_cgroup_kb "(${_quellum_limit} - ${_quellum_usage}) / 1024")
            if(_quellum_cgroup_kb LESS _quellum_free_kb)
                set(_quellum_free_kb ${_quellum_cgroup_kb})
            endif()
        endif()
    endforeach()
endif()
math(EXPR _quellum_heavy_jobs "${_quellum_free_kb} / (${_quellum_gb_per_heavy_job} * 1024 * 1024)")
if(_quellum_heavy_jobs LESS 1)
    set(_quellum_heavy_jobs 1)
endif()
# Computed again at every configure: the memory free now is what counts.
if(DEFINED QUELLUM_HEAVY_JOBS AND QUELLUM_HEAVY_JOBS GREATER 0)
    set(_quellum_heavy_jobs ${QUELLUM_HEAVY_JOBS})
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS quellum_heavy=${_quellum_heavy_jobs})
message(STATUS "Memory-heavy translation units: at most ${_quellum_heavy_jobs} at once")

# quellum_heavy_compile(<target>...): compile every source of these targets in the pool.
function(quellum_heavy_compile)
    foreach(target IN LISTS ARGN)
        set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE quellum_heavy)
    endforeach()
endfunction()
