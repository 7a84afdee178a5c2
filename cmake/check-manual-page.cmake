# cmake -DPAGE=... -DVERSION=... [-DGROFF=...] -P check-manual-page.cmake
# Fails when the manual page does not name VERSION in its title line, or when
# groff (if there is one) warns about anything while rendering it.
file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"pumping-multipliers ${VERSION}\"")
  message(FATAL_ERROR "${PAGE}: the .TH line does not name version ${VERSION}: ${title}")
endif()
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww ${PAGE}
                  OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff on ${PAGE}: status ${status}\n${warnings}")
  endif()
  message(STATUS "rendered ${PAGE} without warnings")
else()
  message(STATUS "no groff: rendering not checked")
endif()
