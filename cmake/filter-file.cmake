# cmake "-DCOMMAND=program;arg;..." -DINPUT=... -DOUTPUT=... -P filter-file.cmake
# Runs the command on INPUT (its last argument) and writes what it prints to
# OUTPUT; a failure leaves no OUTPUT behind.
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
execute_process(COMMAND ${COMMAND} ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${COMMAND} ${INPUT} failed: ${status}")
endif()
