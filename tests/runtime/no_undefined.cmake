# Fails if the object NAME among OBJECTS refers to any symbol it does not
# define. The hooks a sanitizer build inserts (__asan_*, __ubsan_*,
# __sanitizer_*) are the instrumentation's, not calls the code makes.
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "/${NAME}\\.[^/]*$")
    execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REGEX REPLACE "[ \t]*U __(asan|ubsan|sanitizer)_[^\n]*\n?" "" undefined "${undefined}")
    if(NOT undefined STREQUAL "")
      message(FATAL_ERROR "${object} calls out:\n${undefined}")
    endif()
    return()
  endif()
endforeach()
message(FATAL_ERROR "no object ${NAME} among ${OBJECTS}")
