# Fails when a layer below the faces makes a sentence: errors and what else
# those layers hand up are data, and only the faces (cli/, widgets/, the
# window, settings/Wording) word them. Lists the places that translate.
#
#   cmake -DFOLDERS="fs;text" [-DWORDING=settings/Wording.cpp] -P CheckNoSentences.cmake
#
# WORDING is the one source among them where the faces' sentences are made.
set(found)
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE sources ${folder}/*.cpp ${folder}/*.h)
  list(REMOVE_ITEM sources "${WORDING}")
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "translate\\(|QT_TRANSLATE_NOOP|QT_TR_NOOP|[^A-Za-z_]tr\\(")
    if(lines)
      list(APPEND found "${source}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "A sentence made below the faces, in:\n  ${listed}")
endif()
