# What a Debian system expects beside the program, and the Debian package:
#   cpack -G DEB        (in the build folder; scripts/package.sh does it all)
# The manual pages (English, and Chinese for zh_CN), bash completion, AppStream metadata, copyright and changelog
# are installed by `cmake --install` too.

set(TARSK_MAINTAINER "tarsk maintainers <maintainers@example.org>"
    CACHE STRING "Maintainer named by the Debian package")

# AppStream wants an identifier in reverse-DNS form: the home page's host
# reversed, then the program's name (https://example.org/ gives org.example.tarsk).
if(NOT TARSK_HOME_PAGE MATCHES "^[a-z]+://([^/:]+)")
  message(FATAL_ERROR "TARSK_HOME_PAGE has no host: ${TARSK_HOME_PAGE}")
endif()
string(REPLACE "." ";" host_parts "${CMAKE_MATCH_1}")
list(REVERSE host_parts)
list(JOIN host_parts "." reversed_host)
set(TARSK_APPSTREAM_ID "${reversed_host}.tarsk")
configure_file(desktop/tarsk.metainfo.xml.in ${TARSK_APPSTREAM_ID}.metainfo.xml @ONLY)

# Debian wants manual pages and the changelog compressed, without a time stamp
# in the gzip header so that a rebuild gives the same bytes.
find_program(GZIP gzip REQUIRED)
# Each is compressed where the sources keep it, under compressed/.
set(compressed)
foreach(source man/tarsk.1 man/zh_CN/tarsk.1 packaging/changelog)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${source})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${copy}
                     COMMAND ${GZIP} -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${copy}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/man/tarsk.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where man looks first when the locale is Chinese.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/man/zh_CN/tarsk.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
install(FILES completion/tarsk DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TARSK_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/compressed/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarsk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "cut trailing spam links off web-site templates, convert their encoding")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tarsk removes the link planted on the last line of every HTML, PHP and
JavaScript page of a folder tree after a break-in, and converts the files of
one folder between UTF-8 with signature and the Chinese code page 936 (GB).
A file is rewritten only when its new content carries every character of the
old one, and always through a temporary file renamed over it.

It has a window and a command line (cut, convert, runs, undo) for servers
without a display; every run is kept in a journal that undo puts back.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARSK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARSK_HOME_PAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The commands need only the libraries; the window needs a window-system plugin
# and, for its Chinese captions, a font that has them.
# Qt's own texts (the usage lines of the command line) come in the user's
# language from qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
