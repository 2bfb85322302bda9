# Installation and the Debian package.
#
# The executable and its data files share one folder, <prefix>/lib/tolvane: the program looks for
# xsldic.xml and template.xml beside the real executable. <prefix>/bin/tolvane is a relative
# symlink to it, so an installed tree keeps working wherever it is, even after being moved whole.

include(GNUInstallDirs)

# Not CMAKE_INSTALL_LIBDIR: on Debian that is the multiarch library folder, and this is the
# program's private folder.
set(TOLVANE_INSTALL_PROGRAMDIR "lib/tolvane" CACHE STRING
    "Folder, relative to the prefix, that holds the executable and its data files")
set(TOLVANE_MAINTAINER "Tolvane maintainers <tolvane@example.org>" CACHE STRING
    "Maintainer named in the Debian package and its changelog")
if(IS_ABSOLUTE "${TOLVANE_INSTALL_PROGRAMDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  message(FATAL_ERROR "TOLVANE_INSTALL_PROGRAMDIR and CMAKE_INSTALL_BINDIR must be relative, "
                      "so that the bin symlink survives a move of the prefix")
endif()

set(_tolvane_pkg_src "${PROJECT_SOURCE_DIR}/packaging")
set(_tolvane_pkg_bin "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_tolvane_pkg_bin}")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_tolvane_pkg_src}/changelog.Debian.in" "${_tolvane_pkg_src}/tolvane.1")

# The program and its data.
install(TARGETS tolvane RUNTIME DESTINATION "${TOLVANE_INSTALL_PROGRAMDIR}")
# The preview's module, loaded from beside the executable.
install(TARGETS tolvane_preview LIBRARY DESTINATION "${TOLVANE_INSTALL_PROGRAMDIR}")
# The window's module, likewise.
if(TARGET tolvane_window)
  install(TARGETS tolvane_window LIBRARY DESTINATION "${TOLVANE_INSTALL_PROGRAMDIR}")
endif()
install(FILES "${PROJECT_SOURCE_DIR}/data/xsldic.xml" "${PROJECT_SOURCE_DIR}/data/template.xml"
        DESTINATION "${TOLVANE_INSTALL_PROGRAMDIR}")

# bin/tolvane: made here as a (dangling) link and installed as it is; install(FILES) copies a
# symlink as a symlink.
cmake_path(RELATIVE_PATH TOLVANE_INSTALL_PROGRAMDIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE _tolvane_link_dir)
file(MAKE_DIRECTORY "${_tolvane_pkg_bin}/bin")
file(REMOVE "${_tolvane_pkg_bin}/bin/tolvane")
file(CREATE_LINK "${_tolvane_link_dir}/tolvane" "${_tolvane_pkg_bin}/bin/tolvane" SYMBOLIC)
install(FILES "${_tolvane_pkg_bin}/bin/tolvane" DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Menu entry and icons. The PNGs are rendered from the SVG by packaging/render-icons.sh and kept
# in the tree, so the build needs no SVG renderer.
install(FILES "${_tolvane_pkg_src}/tolvane.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_tolvane_pkg_src}/tolvane.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(n 16 22 24 32 48 64 128 256)
  install(FILES "${_tolvane_pkg_src}/icons/tolvane-${n}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps" RENAME tolvane.png)
endforeach()

# Manual page and documentation, compressed the way Debian wants them (maximum compression, no
# name or time stamp in the header, so that rebuilding gives the same bytes).
find_program(TOLVANE_GZIP gzip REQUIRED)
set(TOLVANE_DEB_VERSION "${PROJECT_VERSION}-1")
configure_file("${_tolvane_pkg_src}/changelog.Debian.in" "${_tolvane_pkg_bin}/changelog.Debian"
               @ONLY)
foreach(pair "tolvane.1|${_tolvane_pkg_src}/tolvane.1"
             "changelog.Debian|${_tolvane_pkg_bin}/changelog.Debian")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  execute_process(COMMAND "${TOLVANE_GZIP}" -9 -n -c "${source}"
                  OUTPUT_FILE "${_tolvane_pkg_bin}/${name}.gz" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}")
  endif()
endforeach()
install(FILES "${_tolvane_pkg_bin}/tolvane.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_tolvane_pkg_src}/copyright" "${_tolvane_pkg_bin}/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tolvane")

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_CONTACT "${TOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workbench for writing XSLT 1.0 stylesheets by hand")
set(CPACK_PACKAGE_DESCRIPTION
    "Tolvane shows an XML document and an XSLT 1.0 stylesheet side by side,\n"
    "applies the stylesheet with one key and shows the output in a result window\n"
    "that can be saved as HTML. A list of XSL constructs offers snippets that are\n"
    "inserted at the caret, indented like the caret's line. The user interface is\n"
    "in Japanese.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE GPL-3.0-or-later)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt, libxml2, libxslt and the editing component come from the linked libraries, Qt WebEngine
# from the preview's module. libqt6gui6 only recommends the platform plugins, without which no
# window opens; the panes need a Japanese font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqscintilla2-qt6-15, fonts-ipafont-gothic | fonts-noto-cjk")
# Japanese texts of Qt's own buttons and file dialogs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# Refuses to build the package when dpkg-shlibdeps is missing.
set(CPACK_PROJECT_CONFIG_FILE "${_tolvane_pkg_src}/cpack-options.cmake")
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
