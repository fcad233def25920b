# Runs the generator and compares its output with the committed tile.
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "generator failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE differs)
if(differs)
    message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED}: regenerate the tile and commit it")
endif()
