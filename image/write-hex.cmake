# cmake -DOBJCOPY=... -DELF=... -DHEX=... -P write-hex.cmake
#
# Writes the Intel HEX file of an image: llvm-objcopy's output without its
# start-address record (type 05). The chip starts at its reset address
# whatever the file says, and programmers expect data, extended-address and
# end-of-file records only.
execute_process(COMMAND ${OBJCOPY} -O ihex ${ELF} ${HEX}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "llvm-objcopy failed on ${ELF}")
endif()
file(STRINGS ${HEX}.tmp lines NO_HEX_CONVERSION)
set(out "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^:04000005")
    string(APPEND out "${line}\n")
  endif()
endforeach()
file(WRITE ${HEX} "${out}")
file(REMOVE ${HEX}.tmp)
