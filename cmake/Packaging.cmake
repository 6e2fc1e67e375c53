# What an installation holds, and the Debian package made of it. Nothing of
# the stand-ins or the tests is installed: the real storage tool comes with
# its own package, at the path the path registry names
# (ExecuterPathStova: /usr/lib/kavora/kavora_ver_001).

install(TARGETS KVSyncUtil RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The key resources: the installed copies of the tables built into the
# programs; the daemon reads its table from here (see the service).
set(KAVORA_RESOURCES_DIR ${CMAKE_INSTALL_DATADIR}/kavora)
install(FILES
  ${CMAKE_SOURCE_DIR}/Resources/Localizable.plist
  ${CMAKE_SOURCE_DIR}/Resources/MonitorMessages.plist
  ${CMAKE_SOURCE_DIR}/KavoraSync/Resources/SyncLocalizable.plist
  DESTINATION ${KAVORA_RESOURCES_DIR})
# The installer of verified updates, which the daemon copies beside its own
# files and starts.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/installApp DESTINATION ${KAVORA_RESOURCES_DIR})

# The daemon's folders, where the path registry puts them whatever the
# prefix: its records, root's and readable by every user's programs (the
# settings they read are there; the daemon makes each account's folder 0700
# inside), and its traces, root's alone (they name every user's files).
install(DIRECTORY DESTINATION /var/lib/kavora
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY DESTINATION /var/log/kavora
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)

# The launch jobs: the daemon's, a system service, and the sync engine's,
# a service of every user's own manager. Their paths are those of the prefix
# the installation is made with (`cmake --install --prefix`, CPack's /usr),
# so they are written when installing.
install(CODE "
  set(KAVORA_DAEMON_PATH \${CMAKE_INSTALL_PREFIX}/${KAVORA_INSTALL_PROGRAMDIR}/KavoraDaemon)
  set(KAVORA_SYNC_DAEMON_PATH \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/KavoraSyncDaemon)
  set(KAVORA_RESOURCES_PATH \${CMAKE_INSTALL_PREFIX}/${KAVORA_RESOURCES_DIR})
  foreach(job kavora-daemon:system kavora-sync:user)
    string(REPLACE \":\" \";\" parts \${job})
    list(GET parts 0 name)
    list(GET parts 1 manager)
    file(READ ${CMAKE_SOURCE_DIR}/packaging/\${name}.service.in unit)
    string(CONFIGURE \"\${unit}\" unit @ONLY)
    set(path \${CMAKE_INSTALL_PREFIX}/lib/systemd/\${manager}/\${name}.service)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${path}\")
    file(WRITE \$ENV{DESTDIR}\${path} \"\${unit}\")
    file(CHMOD \$ENV{DESTDIR}\${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${path})
  endforeach()
")

# The application in the desktop's menu; the monitor and the versions tool
# at every login (the XDG autostart folder). The versions tool runs from the
# login on to see the trigger file that asks it for a file's versions; its
# entry also hands it a file ("%f"), whose versions it then lists.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/Resources/KavoraMonitor.desktop ${CMAKE_SOURCE_DIR}/packaging/KVSyncUtil.desktop
  DESTINATION /etc/xdg/autostart)

# The icon set, drawn at build time by the code that draws the icons in the
# programs.
add_executable(KavoraIconSet ${CMAKE_SOURCE_DIR}/packaging/IconSet/main.cpp)
target_link_libraries(KavoraIconSet PRIVATE KavoraLogin MonitorStatusItem Qt6::Gui)
set(KAVORA_ICON_STAMP ${CMAKE_BINARY_DIR}/packaging/icons.stamp)
add_custom_command(OUTPUT ${KAVORA_ICON_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/packaging/icons
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:KavoraIconSet> ${CMAKE_BINARY_DIR}/packaging/icons
  COMMAND ${CMAKE_COMMAND} -E touch ${KAVORA_ICON_STAMP}
  DEPENDS KavoraIconSet
  COMMENT "Drawing the icon set")
add_custom_target(KavoraIcons ALL DEPENDS ${KAVORA_ICON_STAMP})
install(DIRECTORY ${CMAKE_BINARY_DIR}/packaging/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The Debian package (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavora)
set(CPACK_PACKAGE_VENDOR Kavora)
set(CPACK_PACKAGE_CONTACT "Kavora <support@kavora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cloud backup client: root backup daemon, application, sync engine and tray monitor")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs load, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
