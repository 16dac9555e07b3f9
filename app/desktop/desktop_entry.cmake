# Run by `cmake --install`: writes the desktop entry for the prefix being
# installed to, so that launchers run the bundle's program wherever it went.
# Expects PIMO_DESKTOP_IN (the template) and PIMO_DESKTOP_OUT (the file to write).
set(program "${CMAKE_INSTALL_PREFIX}/Pimo/bin/pimo")
# An Exec value: quoted, with the characters the desktop entry format reserves
# inside quotes escaped, and the backslashes of those escapes escaped again as
# the format's string values require; "%" introduces field codes.
set(quoted "${program}")
string(REPLACE "\\" "\\\\\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
string(REPLACE "`" "\\\\`" quoted "${quoted}")
string(REPLACE "$" "\\\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(PIMO_DESKTOP_EXEC "\"${quoted}\"")
# TryExec is a plain string value: only backslashes are escaped.
string(REPLACE "\\" "\\\\" PIMO_DESKTOP_TRY_EXEC "${program}")
configure_file("${PIMO_DESKTOP_IN}" "${PIMO_DESKTOP_OUT}" @ONLY)
