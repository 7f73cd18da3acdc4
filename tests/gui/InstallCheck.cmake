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
