# Runs at install time, after the version's tree is in place: points `current` at it (a new link renamed
# over the old one, so a start in between finds the old version or the new one) and writes the command's
# link and the desktop entry, both through `current`.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(root "${prefix}/lib/kestmor")

file(REMOVE "${root}/.current-install")
file(CREATE_LINK "versions/${KESTMOR_INSTALL_VERSION}" "${root}/.current-install" SYMBOLIC)
file(RENAME "${root}/.current-install" "${root}/current")
message(STATUS "Current: ${root}/current -> versions/${KESTMOR_INSTALL_VERSION}")

file(MAKE_DIRECTORY "${prefix}/bin")
file(REMOVE "${prefix}/bin/kestmor")
file(CREATE_LINK "../lib/kestmor/current/bin/kestmor" "${prefix}/bin/kestmor" SYMBOLIC)
message(STATUS "Command: ${prefix}/bin/kestmor")

# What the desktop entry says; the paths are those of the installed prefix, without DESTDIR.
set(KESTMOR_EXEC "${CMAKE_INSTALL_PREFIX}/bin/kestmor")
# The Exec key's path is quoted only where the entry format needs it: link openers that look the program up
# by the key's first word do not take the quotes off.
if(KESTMOR_EXEC MATCHES "[ \t\"'\\><~|&;$*?#()`]")
    # Inside the quotes ", `, $ and \ take a backslash; then the value's own escaping doubles every one.
    string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" argument "${KESTMOR_EXEC}")
    string(REPLACE "\\" "\\\\" escaped "${argument}")
    set(KESTMOR_EXEC_FIELD "\"${escaped}\"")
else()
    set(KESTMOR_EXEC_FIELD "${KESTMOR_EXEC}")
endif()
set(KESTMOR_ICON "${CMAKE_INSTALL_PREFIX}/lib/kestmor/current/share/icons/hicolor/128x128/apps/kestmor.png")
configure_file("${KESTMOR_DESKTOP_ENTRY_TEMPLATE}"
               "${prefix}/share/applications/${KESTMOR_INSTALL_IDENTIFIER}.desktop" @ONLY)
message(STATUS "Desktop entry: ${prefix}/share/applications/${KESTMOR_INSTALL_IDENTIFIER}.desktop")

# The desktop's cache of which entry handles which type, where the desktop has the tool; the program makes
# itself the scheme's handler at its first start, when no other handler is set.
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database)
    execute_process(COMMAND "${update_desktop_database}" "${prefix}/share/applications" RESULT_VARIABLE refreshed)
    if(NOT refreshed EQUAL 0)
        message(WARNING "update-desktop-database failed (${refreshed}); links may reach the program only after the next login")
    endif()
endif()
