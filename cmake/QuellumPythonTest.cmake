# quellum_python_test(NAME <name> SCRIPT <script> [ARGS <arguments...>] [TIMEOUT <seconds>])
# A test run by Debian's own Python (/usr/bin/python3, with the packages
# scripts/setup installs). Without that Python the test is still registered and
# fails, saying so, instead of vanishing from the run.
function(quellum_python_test)
    cmake_parse_arguments(arg "" "NAME;SCRIPT;TIMEOUT" "ARGS" ${ARGN})
    find_program(QUELLUM_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(QUELLUM_SYSTEM_PYTHON)
        add_test(NAME ${arg_NAME} COMMAND ${QUELLUM_SYSTEM_PYTHON} ${arg_SCRIPT} ${arg_ARGS})
    else()
        add_test(NAME ${arg_NAME}
                 COMMAND sh -c "echo '/usr/bin/python3 not found: run scripts/setup' >&2; exit 1")
    endif()
    if(arg_TIMEOUT)
        set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()
endfunction()
