# Checks that an object file built for another instruction set exports no
# code but its entry points. A weak (inline or template) function defined
# there could be picked by the linker for every other caller, which would
# then run instructions their processor may lack.
#
# ENTRY is the entry's function name. nm demangles the symbols, so the check
# does not depend on how a compiler mangles their signatures.
#
#   cmake -DNM=nm -DOBJECTS=a.o;b.o -DENTRY=name -P own_code_check.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --defined-only --demangle ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" symbols "${symbols}")
  set(found_entry FALSE)
  foreach(line IN LISTS symbols)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.*)$")
      set(type ${CMAKE_MATCH_1})
      set(name ${CMAKE_MATCH_2})
      if(type MATCHES "^[Wiu]$")
        message(SEND_ERROR "${object}: shared code ${name} (${type})")
      elseif(type STREQUAL "T")
        if(name MATCHES "^${ENTRY}\\(")
          set(found_entry TRUE)
        else()
          message(SEND_ERROR "${object}: exported code ${name}")
        endif()
      endif()
    endif()
  endforeach()
  if(NOT found_entry)
    message(SEND_ERROR "${object}: the entry ${ENTRY} is missing")
  endif()
endforeach()
