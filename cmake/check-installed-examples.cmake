# cmake -DBUILD=... -DPREFIX=... -DPROGRAM=bin/pumping-multipliers -P check-installed-examples.cmake
# Installs BUILD into PREFIX (emptied first) and fails unless the last line
# of the installed program's --help names a folder, from the program's own,
# that holds both example models.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET ERROR_VARIABLE install_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX}: status ${status}\n${install_errors}")
endif()
execute_process(COMMAND ${PREFIX}/${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
string(REGEX MATCH "\nExamples: ([^\n]*) from the program's folder\\.\n$" line "${help}")
if(NOT status EQUAL 0 OR line STREQUAL "")
  message(FATAL_ERROR "the last line of ${PROGRAM} --help names no examples folder (status ${status}):\n${help}")
endif()
get_filename_component(program_dir ${PREFIX}/${PROGRAM} DIRECTORY)
set(examples ${program_dir}/${CMAKE_MATCH_1})
foreach(file calibration/README.md calibration/basin.pst calibration/forward_run.sh valley/mf6-valley-hk1.ref)
  if(NOT EXISTS ${examples}/${file})
    message(FATAL_ERROR "--help names ${CMAKE_MATCH_1} from the program's folder, which has no ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "--help leads to the installed examples: ${CMAKE_MATCH_1}")
