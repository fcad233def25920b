# JUCE modules compiled once each into static libraries of our own. JUCE's
# modules are interface libraries whose unity sources would otherwise be
# compiled again into every dependant (and twice into a binary that links two
# of our libraries). Every library below sees the same global settings.
set(MORVANE_JUCE_SETTINGS
    JUCE_STANDALONE_APPLICATION=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)

# morvane_juce_library(<name> MODULES <juce modules...> [DEPENDS <our juce libs...>] [DEFINITIONS <defs...>])
# Compiles the named modules' sources (not their dependencies') into <name>.
function(morvane_juce_library name)
    cmake_parse_arguments(arg "" "" "MODULES;DEPENDS;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    foreach(module IN LISTS arg_MODULES)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
        target_sources(${name} PRIVATE ${sources})
        target_include_directories(${name} PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name} PUBLIC
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
        get_target_property(links juce::${module} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links)
            # Other modules come from our own libraries; system libraries and
            # pkg-config targets are linked as they are.
            if(NOT link MATCHES "^(juce::)?juce_")
                target_link_libraries(${name} PUBLIC ${link})
            elseif(link MATCHES "_headers$|pkgconfig_|atomic_wrapper")
                target_link_libraries(${name} PUBLIC ${link})
            endif()
        endforeach()
    endforeach()
    target_compile_definitions(${name} PUBLIC ${MORVANE_JUCE_SETTINGS} ${arg_DEFINITIONS})
    target_link_libraries(${name} PUBLIC juce::juce_recommended_config_flags ${arg_DEPENDS})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    quellum_heavy_compile(${name})
    if(QUELLUM_SANITIZE)
        target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    endif()
    if(QUELLUM_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    endif()
    if(QUELLUM_TSAN)
        target_compile_options(${name} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    endif()
endfunction()

# core, neural and dereverb: juce_core only.
morvane_juce_library(morvane_juce_core MODULES juce_core)

# The digest that vouches for the shipped Voice model (the shell and the render tool).
morvane_juce_library(morvane_juce_crypto
    MODULES juce_cryptography
    DEPENDS morvane_juce_core)

# Value trees and the message loop's basics: the shell's preset tree. Needs no
# display, so the fuzz configuration builds it too.
morvane_juce_library(morvane_juce_data
    MODULES juce_events juce_data_structures
    DEPENDS morvane_juce_core)

# ui and the editor: the GUI modules. The fuzz configuration builds them too, with the
# shell's modules below: the host-state target runs the plug-in's own wrapper.
morvane_juce_library(morvane_juce_gui
    MODULES juce_graphics juce_gui_basics
    DEPENDS morvane_juce_data)
# Debian's juce_graphics decodes PNG and JPEG with the system libraries.
target_link_libraries(morvane_juce_gui PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# The plug-in shell: the audio processor classes, without plug-in hosting.
morvane_juce_library(morvane_juce_audio
    MODULES juce_audio_basics juce_gui_extra juce_audio_processors
    DEPENDS morvane_juce_gui)

if(NOT QUELLUM_FUZZ)
    # Test hosts and tools that load the built .vst3: the same modules with VST3
    # hosting. Never linked into the plug-in or beside morvane_juce_audio.
    morvane_juce_library(morvane_juce_audio_host
        MODULES juce_audio_basics juce_gui_extra juce_audio_processors
        DEPENDS morvane_juce_gui
        DEFINITIONS JUCE_PLUGINHOST_VST3=1)
endif()
