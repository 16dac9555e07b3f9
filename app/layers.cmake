# Checks that every file of app/ includes only its own layer or those below:
#   1. engines and state with no window: every folder but workbench/, window/ and
#      dialogs/, except the *_view and *_widget files;
#   2. workbench/;
#   3. the views: window/, dialogs/, *_view and *_widget files anywhere, main.cpp.
# Every body of a `Workbench` member is written in workbench/. keys/ includes
# nothing from editor/: the key map knows action names, the editor binds them.
# The views hold the workbench only as `const Workbench&` and ask for changes
# through its requests (workbench/requests.h); only the files that put the
# window together (main.cpp, window/application, key_wiring, command_bindings
# and main_window) hold it whole.
# Run as a build step (cmake -DAPP_DIR=... -DSTAMP=... -P layers.cmake); a break
# fails the build and names each offending include.

function(pimo_layer path out)
  if(path MATCHES "^(main\\.cpp|window/|dialogs/)" OR path MATCHES "_(view|widget)\\.(h|cpp)$")
    set(${out} 3 PARENT_SCOPE)
  elseif(path MATCHES "^workbench/")
    set(${out} 2 PARENT_SCOPE)
  else()
    set(${out} 1 PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE "${APP_DIR}" "${APP_DIR}/*.h" "${APP_DIR}/*.cpp")
set(breaks "")
foreach(file IN LISTS files)
  pimo_layer("${file}" own)
  file(STRINGS "${APP_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"app/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"app/([^\"]*)\".*$" "\\1" included "${line}")
    pimo_layer("${included}" theirs)
    if(theirs GREATER own)
      string(APPEND breaks "  app/${file} (layer ${own}) includes app/${included} (layer ${theirs})\n")
    elseif(file MATCHES "^keys/" AND included MATCHES "^editor/")
      string(APPEND breaks "  app/${file} (keys) includes app/${included} (the editor)\n")
    endif()
  endforeach()
  if(own EQUAL 3 AND NOT file MATCHES "^(main\\.cpp|window/(application|key_wiring|command_bindings|main_window)\\.(h|cpp))$")
    file(STRINGS "${APP_DIR}/${file}" holds REGEX "Workbench[ \t]*[&*>]|const_cast")
    foreach(line IN LISTS holds)
      string(REGEX REPLACE "const[ \t]+((pimo::)?workbench::)?Workbench" "" rest "${line}")
      if(rest MATCHES "(^|[^A-Za-z_])Workbench[ \t]*[&*>]" OR rest MATCHES "const_cast<[^>]*Workbench")
        string(APPEND breaks "  app/${file} holds the workbench other than as const: ${line}\n")
      endif()
    endforeach()
  endif()
  if(NOT file MATCHES "^workbench/")
    file(STRINGS "${APP_DIR}/${file}" bodies REGEX "^[A-Za-z].*[ *&](Workbench|Workbench::[A-Za-z]+)::~?[A-Za-z_]+\\(")
    foreach(line IN LISTS bodies)
      string(APPEND breaks "  app/${file} defines a workbench member outside workbench/: ${line}\n")
    endforeach()
  endif()
endforeach()

if(breaks)
  message(FATAL_ERROR "app/ breaks its layers:\n${breaks}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
