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

# The engine's enabler, a oneshot of every user's manager that enables the
# engine for her at her first graphical login (see the unit).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kavora-sync-setup.service DESTINATION lib/systemd/user)

# The command a user types: "kavora" starts the application (the programs
# keep the names they have). A script, not a link, so that the process is
# the application's own name in the process table.
install(CODE "
  set(path \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kavora)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${path}\")
  file(WRITE \$ENV{DESTDIR}\${path} \"#!/bin/sh\\n# Starts the Kavora application.\\nexec \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Kavora \\\"\\$@\\\"\\n\")
  file(CHMOD \$ENV{DESTDIR}\${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${path})
")

# The administrator's settings, read over the shipped defaults; a conffile
# of the package, so that upgrades keep what the administrator wrote.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/etc/Overrides.plist DESTINATION /etc/kavora)

# What software centres show of the application.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.kavora.Kavora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual pages, written at build time from the pages of docs/ so that
# both say the same. The daemon and its helper are not on PATH: section 8.
find_program(KAVORA_PYTHON NAMES python3 REQUIRED)
set(KAVORA_MAN_DIR ${CMAKE_BINARY_DIR}/packaging/man)
# The date of the pages and of the package's change log: its latest entry's.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog KAVORA_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "[0-9]+ [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]" KAVORA_CHANGELOG_DAY "${KAVORA_CHANGELOG_TRAILER}")
set(KAVORA_MAN_OUTPUTS)
foreach(page KavoraDaemon:8 Kavora:1 KavoraMonitor:1 KavoraSyncDaemon:1 KVSyncUtil:1 KVSyncShare:1)
  string(REPLACE ":" ";" parts ${page})
  list(GET parts 0 name)
  list(GET parts 1 section)
  set(output ${KAVORA_MAN_DIR}/man${section}/${name}.${section}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVORA_MAN_DIR}/man${section}
    COMMAND ${KAVORA_PYTHON} ${CMAKE_SOURCE_DIR}/packaging/manpage --section ${section} --version ${PROJECT_VERSION}
      --date "${KAVORA_CHANGELOG_DAY}" ${CMAKE_SOURCE_DIR}/docs/${name}.md ${output}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/manpage ${CMAKE_SOURCE_DIR}/docs/${name}.md
    COMMENT "Writing the manual page ${name}(${section})")
  list(APPEND KAVORA_MAN_OUTPUTS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# "man kavora" shows the application's page.
install(CODE "
  file(CREATE_LINK Kavora.1.gz \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/kavora.1.gz SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/kavora.1.gz)
")

# The package's copyright and change log. A build given another version
# than the change log's latest entry gets an entry of its own on top. The
# package is its own upstream (a native package: no Debian revision), so
# its change log is changelog.gz, not changelog.Debian.gz.
set(KAVORA_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
file(READ ${CMAKE_SOURCE_DIR}/packaging/debian/changelog KAVORA_CHANGELOG_TEXT)
string(FIND "${KAVORA_CHANGELOG_TEXT}" "kavora (${PROJECT_VERSION}) " KAVORA_CHANGELOG_TOP)
if(NOT KAVORA_CHANGELOG_TOP EQUAL 0)
  string(TIMESTAMP KAVORA_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(KAVORA_CHANGELOG_TEXT "kavora (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Built from the source tree as version ${PROJECT_VERSION}.\n\n -- Kavora developers <support@kavora.com>  ${KAVORA_BUILD_DATE}\n\n${KAVORA_CHANGELOG_TEXT}")
endif()
file(WRITE ${KAVORA_CHANGELOG}.in "${KAVORA_CHANGELOG_TEXT}")
configure_file(${KAVORA_CHANGELOG}.in ${KAVORA_CHANGELOG} COPYONLY)
add_custom_command(OUTPUT ${KAVORA_CHANGELOG}.gz
  COMMAND ${KAVORA_PYTHON} ${CMAKE_SOURCE_DIR}/packaging/manpage --gzip ${KAVORA_CHANGELOG} ${KAVORA_CHANGELOG}.gz
  DEPENDS ${KAVORA_CHANGELOG} ${CMAKE_SOURCE_DIR}/packaging/manpage
  COMMENT "Compressing the package's change log")
add_custom_target(KavoraManual ALL DEPENDS ${KAVORA_MAN_OUTPUTS} ${KAVORA_CHANGELOG}.gz)
set(KAVORA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kavora)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${KAVORA_CHANGELOG}.gz DESTINATION ${KAVORA_DOC_DIR})
# The one deliberate departure from Debian's rules, said to lintian with its
# reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian/kavora DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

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
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
# One address everywhere: the one the application gives for support.
set(CPACK_PACKAGE_CONTACT "Kavora developers <support@kavora.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kavora.com")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cloud backup client with a system daemon and two-way sync")
# The long description, below the summary (CPack puts that first).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kavora backs up the files each user of the computer chooses to her online
account, on a schedule or continuously, and restores them: a whole set, or
one version of one file. It also backs up to a drive or to a Wi-Fi storage
device.

A system service (kavora-daemon) does the work for every user. Each user's
sync engine keeps her Devar Ereze folder in two-way sync with the account;
a tray monitor shows the state of backups and sync, and the application
(the kavora command) sets it all up.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs load, as dpkg-shlibdeps finds them, and
# the programs they run: the browser opener (online help, the account's web
# pages), and where present, gio with gvfs (the Wi-Fi device's share is
# mounted with it), iw (the Wi-Fi network's name) and stunnel (the older
# account type's tunnel); and the users' session bus, through which the
# maintainer scripts reach each logged-in user's manager to stop or restart
# her sync engine.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libglib2.0-bin, gvfs, gvfs-backends, iw, stunnel4, dbus-user-session")
# Stripped programs; their debug symbols in kavora-dbgsym (a .ddeb beside
# the package), found by the programs' build ids.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The files below /etc are the administrator's to change: conffiles.
set(KAVORA_CONFFILES ${CMAKE_BINARY_DIR}/packaging/conffiles)
file(WRITE ${KAVORA_CONFFILES} "/etc/kavora/Overrides.plist\n/etc/xdg/autostart/KVSyncUtil.desktop\n/etc/xdg/autostart/KavoraMonitor.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
  ${KAVORA_CONFFILES})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
