# quellum_voice_model_copy(<folder> <outputs-variable>): a build step that copies the
# committed Voice model into <folder> and writes its digest file beside it
# (QuellumDialogue.rna.sha256: the SHA-256 of the model's bytes, two blanks and the file
# name), which the plug-in's loader checks before it takes a copy the build made.
# <outputs-variable> receives both files, for a custom target to depend on.
set(QUELLUM_VOICE_MODEL_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../resources/models/QuellumDialogue.rna)
set(QUELLUM_VOICE_MODEL_DIGEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/WriteModelDigest.cmake)

function(quellum_voice_model_copy folder outputs)
    get_filename_component(source ${QUELLUM_VOICE_MODEL_SOURCE} ABSOLUTE)
    get_filename_component(name ${source} NAME)
    set(model "${folder}/${name}")
    set(digest "${model}.sha256")
    add_custom_command(OUTPUT ${model} ${digest}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${model}
        COMMAND ${CMAKE_COMMAND} -DMODEL=${model} -DDIGEST=${digest} -P ${QUELLUM_VOICE_MODEL_DIGEST_SCRIPT}
        DEPENDS ${source} ${QUELLUM_VOICE_MODEL_DIGEST_SCRIPT}
        COMMENT "Copying the Voice model and its digest into ${folder}"
        VERBATIM)
    set(${outputs} ${model} ${digest} PARENT_SCOPE)
endfunction()
