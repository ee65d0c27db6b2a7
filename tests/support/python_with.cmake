# SPDX-License-Identifier: MIT
# korvexa_python_with(<cache variable> <module> <doc> [<fallback>])
#
# Sets the cache variable, unless it is set already, to the first Python 3
# that can import <module>: the one find_package(Python3) finds, then
# Debian's /usr/bin/python3. Debian installs its Python packages
# (python3-pil, python3-distributed) for its own interpreter, while the
# first python3 on PATH may be another one. Without one, the variable is
# <fallback> (default: empty).
function(korvexa_python_with variable module doc)
  if(${variable})
    return()
  endif()
  find_package(Python3 QUIET COMPONENTS Interpreter)
  set(chosen "${ARGN}")
  foreach(candidate "${Python3_EXECUTABLE}" /usr/bin/python3)
    if(EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import ${module}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(failed EQUAL 0)
        set(chosen "${candidate}")
        break()
      endif()
    endif()
  endforeach()
  set(${variable} "${chosen}" CACHE FILEPATH "${doc}")
endfunction()
