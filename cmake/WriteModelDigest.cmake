# cmake -DMODEL=<file> -DDIGEST=<file> -P WriteModelDigest.cmake
# Writes the digest file of a model copy: its SHA-256, two blanks and its file name.
if(NOT MODEL OR NOT DIGEST)
    message(FATAL_ERROR "WriteModelDigest.cmake needs -DMODEL=<model file> -DDIGEST=<digest file>")
endif()
file(SHA256 ${MODEL} hash)
get_filename_component(name ${MODEL} NAME)
file(WRITE ${DIGEST} "${hash}  ${name}\n")
