# SPDX-License-Identifier: MIT
# korvexa_python_with(<cache variable> <module> <doc> [<fallback>])
#
# Sets the cache variable to the first Python 3 that can import <module>:
# the one it holds already, the one find_package(Python3) finds, then
# Debian's /usr/bin/python3. Debian installs its Python packages
# (python3-pil, python3-distributed) for its own interpreter, while the
# first python3 on PATH may be another one. A failed search is not kept in
# the cache: a build folder configured before the package was installed
# finds it at its next configure. Without one, the variable is <fallback>
# (default: empty).
function(korvexa_python_with variable module doc)
  find_package(Python3 QUIET COMPONENTS Interpreter)
  foreach(candidate "${${variable}}" "${Python3_EXECUTABLE}" /usr/bin/python3)
    if(candidate AND EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import ${module}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
      if(failed EQUAL 0)
        set(${variable} "${candidate}" CACHE FILEPATH "${doc}" FORCE)
        return()
      endif()
    endif()
  endforeach()
  unset(${variable} CACHE)
  set(${variable} "${ARGN}" PARENT_SCOPE)
endfunction()
