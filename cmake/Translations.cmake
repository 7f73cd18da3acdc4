# Every text the user reads passes through Qt's translators. translations/
# holds one .ts file per language, kept up to date from the sources by
# `cmake --build build --target update_translations` (lupdate) and compiled by
# lrelease into the program at build time, under :/i18n, where settings/Language
# finds it: no path to install or to look up.
#
# The window's captions come from Unit1.ui and are the window's own in every
# language: the .ui is no source of texts to translate.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

file(GLOB_RECURSE TARSK_TRANSLATED_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/text/*.cpp ${PROJECT_SOURCE_DIR}/text/*.h
     ${PROJECT_SOURCE_DIR}/fs/*.cpp ${PROJECT_SOURCE_DIR}/fs/*.h
     ${PROJECT_SOURCE_DIR}/hash/*.cpp ${PROJECT_SOURCE_DIR}/hash/*.h
     ${PROJECT_SOURCE_DIR}/textfiles/*.cpp ${PROJECT_SOURCE_DIR}/textfiles/*.h
     ${PROJECT_SOURCE_DIR}/page/*.cpp ${PROJECT_SOURCE_DIR}/page/*.h
     ${PROJECT_SOURCE_DIR}/jobs/*.cpp ${PROJECT_SOURCE_DIR}/jobs/*.h
     ${PROJECT_SOURCE_DIR}/journal/*.cpp ${PROJECT_SOURCE_DIR}/journal/*.h
     ${PROJECT_SOURCE_DIR}/settings/*.cpp ${PROJECT_SOURCE_DIR}/settings/*.h
     ${PROJECT_SOURCE_DIR}/widgets/*.cpp ${PROJECT_SOURCE_DIR}/widgets/*.h
     ${PROJECT_SOURCE_DIR}/cli/*.cpp ${PROJECT_SOURCE_DIR}/cli/*.h)
list(APPEND TARSK_TRANSLATED_SOURCES ${PROJECT_SOURCE_DIR}/Project1.cpp
     ${PROJECT_SOURCE_DIR}/Unit1.cpp ${PROJECT_SOURCE_DIR}/Unit1.h)
set(TARSK_TS_FILES ${PROJECT_SOURCE_DIR}/translations/tarsk_zh_CN.ts)
# No line numbers in the .ts files: they would change with every edit of the
# sources, and so would the translations' diffs.
set(TARSK_LUPDATE_OPTIONS -locations none -no-obsolete)

qt_add_translations(tarsk
  TS_FILES ${TARSK_TS_FILES}
  SOURCES ${TARSK_TRANSLATED_SOURCES}
  INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}
  LUPDATE_OPTIONS ${TARSK_LUPDATE_OPTIONS})

# The same sources as a list for lupdate, for the check that every text is
# translated (tests/CMakeLists.txt).
list(JOIN TARSK_TRANSLATED_SOURCES "\n" listed)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/translated-sources.lst CONTENT "${listed}\n")
