# Installs the build into a scratch prefix and checks that a desktop finds the
# program there: the binary, a menu entry that starts it, and the entry's icon.
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -P InstallCheck.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry "${PREFIX}/share/applications/tarsk.desktop")
foreach(installed "${PREFIX}/bin/tarsk" "${entry}"
        "${PREFIX}/share/icons/hicolor/scalable/apps/tarsk.svg")
  if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

file(STRINGS "${entry}" lines)
foreach(expected "[Desktop Entry]" "Type=Application" "Exec=tarsk" "Icon=tarsk")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "${entry} lacks the line ${expected}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate rejects ${entry}")
  endif()
endif()

# man finds the Chinese manual page under a Chinese locale and the English one
# under C. The locale is built for the check, in the scratch prefix.
find_program(MAN man REQUIRED)
find_program(LOCALEDEF localedef REQUIRED)
file(MAKE_DIRECTORY "${PREFIX}/locales")
execute_process(COMMAND "${LOCALEDEF}" -i zh_CN -f UTF-8 "${PREFIX}/locales/zh_CN.UTF-8"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "localedef could not build zh_CN.UTF-8: ${result}")
endif()
foreach(case "zh_CN.UTF-8=zh_CN/man1" "C=man1")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 lang)
  list(GET case 1 section)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LANGUAGE --unset=LC_ALL
                          --unset=LC_MESSAGES "LANG=${lang}" "LOCPATH=${PREFIX}/locales"
                          "MANPATH=${PREFIX}/share/man" "${MAN}" -w tarsk
                  OUTPUT_VARIABLE page OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT page STREQUAL "${PREFIX}/share/man/${section}/tarsk.1.gz")
    message(FATAL_ERROR "LANG=${lang} man -w tarsk gives \"${page}\" (${result}), "
                        "not the page in share/man/${section}")
  endif()
endforeach()
