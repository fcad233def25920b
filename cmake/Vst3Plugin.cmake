# quellum_add_vst3(<target> OUTPUT_DIRECTORY <dir> <juce_add_plugin arguments...>)
#
# JUCE's juce_add_plugin with FORMATS VST3, made to build against our own JUCE
# static libraries (cmake/JuceModules.cmake) instead of compiling JUCE modules
# again. <target> is JUCE's shared-code library: link exactly one of our
# libraries that carries morvane_juce_audio to it (PUBLIC), and add the
# sources that define createPluginFilter(). The module itself is
# <target>_VST3, written to "<dir>/VST3/<PRODUCT_NAME>.vst3".
#
# What is adjusted, and why:
# - juce_add_plugin defines JUCE_STANDALONE_APPLICATION=JucePlugin_Build_Standalone
#   beside our JUCE_STANDALONE_APPLICATION=0; the two spellings of the same value
#   would be a macro redefinition in every translation unit, so JUCE's is dropped.
# - JUCE's own client sources (the VST3 wrapper and the plug-in utilities) are
#   framework code: our warning flags do not apply to them.
# - Debian's JUCE package lacks the VST 2 headers that JUCE's VST3 client needs to keep
#   VST 2 compatible class identifiers; vst3/vst2compat declares the one structure.
# - Every symbol that comes from a static library stays inside the module
#   (--exclude-libs): a host that loads several plug-ins, or is itself built
#   with JUCE, never binds our JUCE or our classes to another copy. Only the
#   VST3 entry points, defined by the wrapper's own object file, are exported.
function(quellum_add_vst3 target)
    cmake_parse_arguments(arg "" "OUTPUT_DIRECTORY" "" ${ARGN})
    juce_add_plugin(${target} FORMATS VST3 ${arg_UNPARSED_ARGUMENTS})

    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(definitions ${target} ${property})
        if(definitions)
            list(FILTER definitions EXCLUDE REGEX "^JUCE_STANDALONE_APPLICATION=")
            set_target_properties(${target} PROPERTIES ${property} "${definitions}")
        endif()
    endforeach()

    set_source_files_properties(
        ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
        ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp
        PROPERTIES COMPILE_OPTIONS "-w")

    set_target_properties(${target} PROPERTIES
        ARCHIVE_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
        LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
    target_link_options(${target}_VST3 PRIVATE "-Wl,--exclude-libs,ALL")
    # The framework's VST3 client is one translation unit of the JUCE modules' size.
    quellum_heavy_compile(${target} ${target}_VST3)
    target_include_directories(${target}_VST3 PRIVATE ${PROJECT_SOURCE_DIR}/vst3/vst2compat)
endfunction()
