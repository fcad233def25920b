# juce_core compiled once into a static library. JUCE modules are interface
# libraries whose sources would otherwise be compiled into every dependant.
add_library(morvane_juce_core STATIC)
target_link_libraries(morvane_juce_core
    PRIVATE juce::juce_core
    PUBLIC juce::juce_recommended_config_flags)
target_compile_definitions(morvane_juce_core PUBLIC
    JUCE_STANDALONE_APPLICATION=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODULE_AVAILABLE_juce_core=1)
target_include_directories(morvane_juce_core INTERFACE
    $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(morvane_juce_core INTERFACE
    $<TARGET_PROPERTY:juce::juce_core,INTERFACE_COMPILE_DEFINITIONS>)
set_target_properties(morvane_juce_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(QUELLUM_SANITIZE)
    target_compile_options(morvane_juce_core PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
endif()
