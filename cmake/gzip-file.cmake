# cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P gzip-file.cmake
# Writes INPUT compressed to OUTPUT (gzip -9 -n: no name, no time stamp).
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(COMMAND ${GZIP} -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip ${INPUT} failed: ${status}")
endif()
