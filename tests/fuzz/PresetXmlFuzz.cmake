# Preset and clipboard text through the settings manager. The fuzz configuration has no
# plug-in library (no audio modules), so the settings manager's sources are built here.
if(QUELLUM_FUZZ)
    file(GLOB preset_sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/plugin/ProcessorSettingsManager*.cpp
        ${PROJECT_SOURCE_DIR}/plugin/Preset*.cpp)
    add_library(preset_fuzz_support STATIC ${preset_sources} ${PROJECT_SOURCE_DIR}/plugin/PlatformFolders.cpp)
    target_include_directories(preset_fuzz_support PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(preset_fuzz_support PUBLIC quellum_options dereverb morvane_juce_data)
    quellum_fuzz_target(PresetXmlFuzz preset_fuzz_support)
else()
    quellum_fuzz_target(PresetXmlFuzz plugin)
endif()
