# Fails when a text the user reads has no translation: lupdate, run over the
# sources into a copy of each .ts file (the sources' own stay as they are),
# must find every text translated. Lists the texts that are not.
#
#   cmake -DLUPDATE=lupdate -DSOURCES=list-file -DTS_FILES="a.ts;b.ts"
#         -DWORK=folder -P CheckTranslations.cmake
#
# SOURCES names a file that lists the sources to read, one a line, as lupdate
# reads it after "@".
set(untranslated)
foreach(ts IN LISTS TS_FILES)
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK}/${name})
  file(MAKE_DIRECTORY ${WORK})
  file(COPY_FILE ${ts} ${copy})
  execute_process(COMMAND ${LUPDATE} -silent -locations none -no-obsolete @${SOURCES} -ts ${copy}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}")
  endif()
  file(READ ${copy} content)
  string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\""
         unfinished "${content}")
  foreach(entry IN LISTS unfinished)
    string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" source "${entry}")
    list(APPEND untranslated "${name}: ${source}")
  endforeach()
endforeach()
if(untranslated)
  list(JOIN untranslated "\n  " listed)
  message(FATAL_ERROR "untranslated:\n  ${listed}\n"
          "Add their translations (cmake --build build --target update_translations puts "
          "them in the .ts files)")
endif()
