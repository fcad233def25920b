# Our libraries: sources globbed per directory so that each class is one
# header plus one .cpp without touching the build files.
# A directory without sources yet defines no target. Subfolders named in
# EXCLUDE (e.g. a plug-in target's own sources) stay out of the library.
function(quellum_library name dir)
    cmake_parse_arguments(arg "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(sub IN LISTS arg_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${dir}/${sub}/")
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC quellum_options)
endfunction()
