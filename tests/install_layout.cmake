# `cmake --install` into a fresh prefix whose name needs quoting in a desktop
# entry: the bundle, the desktop entry running the bundle's program, and the icon.
# Expects BUILD (the build folder) and PREFIX (a folder that may be wiped).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" --component pimo
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(file Pimo/bin/pimo Pimo/VERSION share/applications/pimo.desktop share/icons/hicolor/scalable/apps/pimo.svg)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(STRINGS "${PREFIX}/share/applications/pimo.desktop" lines)
list(GET lines 0 first)
if(NOT first STREQUAL "[Desktop Entry]")
  message(FATAL_ERROR "the entry starts with \"${first}\"")
endif()
# The prefix ends in ` $x 5%`: quoted, "$" escaped for the quotes and again for
# the string, "%" doubled.
string(REPLACE "$" "\\\\$" exec_prefix "${PREFIX}")
string(REPLACE "%" "%%" exec_prefix "${exec_prefix}")
foreach(expected "Exec=\"${exec_prefix}/Pimo/bin/pimo\"" "TryExec=${PREFIX}/Pimo/bin/pimo" "Icon=pimo" "Type=Application"
                 "Name=Pimo")
  list(FIND lines "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing line ${expected} in:\n${lines}")
  endif()
endforeach()
foreach(line IN LISTS lines)
  if(line MATCHES "@")
    message(FATAL_ERROR "unfilled template line: ${line}")
  endif()
endforeach()

# The validator is one of the test tools the install script brings, so the
# entry is checked the same way on every machine.
find_program(VALIDATE desktop-file-validate)
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing: run scripts/install-deps.sh")
endif()
execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/pimo.desktop" RESULT_VARIABLE valid
                OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate refused the entry:\n${said}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
