# The per-user install: each version's tree in <prefix>/lib/kestmor/versions/<version>/ (bin/kestmor, its
# icons, the file share/kestmor/version that declares the version and, when a packager adds it, the agent's
# share/kestmor/cli folder beside bin, where the agent setting looks), <prefix>/lib/kestmor/current linking
# to the version that starts, and the command and the desktop entry going through that link, so that an
# update only switches the link.
set(KESTMOR_VERSION_TREE "lib/kestmor/versions/${PROJECT_VERSION}")

install(TARGETS kestmor RUNTIME DESTINATION ${KESTMOR_VERSION_TREE}/bin)
foreach(size 32x32 128x128)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${size}.png
            DESTINATION ${KESTMOR_VERSION_TREE}/share/icons/hicolor/${size}/apps RENAME kestmor.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png
        DESTINATION ${KESTMOR_VERSION_TREE}/share/icons/hicolor/256x256/apps RENAME kestmor.png)
# The version the tree holds, which an update checks against the release it was offered as.
file(WRITE ${PROJECT_BINARY_DIR}/installed-version "${PROJECT_VERSION}\n")
install(FILES ${PROJECT_BINARY_DIR}/installed-version DESTINATION ${KESTMOR_VERSION_TREE}/share/kestmor
        RENAME version)

install(CODE "set(KESTMOR_INSTALL_VERSION \"${PROJECT_VERSION}\")
set(KESTMOR_INSTALL_IDENTIFIER \"com.kestmor.desktop\")
set(KESTMOR_DESKTOP_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/desktop_entry.in\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_links.cmake)
