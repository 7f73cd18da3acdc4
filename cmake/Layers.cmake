# The layers of the program, one folder and one static library each, from the
# bottom up; each may include only those below it that it links:
#
#   text/       tarsk_text        code pages, lines and signatures: text as
#                                 bytes and back, no file touched; below the
#                                 files layer, which shows a path's bytes by it
#   page/       tarsk_page        a page's text read: its own end, what was
#                                 inserted after it, the evidence over a
#                                 site; no file touched
#   fs/         tarsk_fs          files and folders: errors, descriptors, the
#                                 confined tree, the safe replacement
#   hash/       tarsk_hash        content hashing: what the jobs read and
#                                 write, as the journal records it
#   textfiles/  tarsk_text_files  text files read and written through the
#                                 confined tree, and the streamed conversion
#                                 of big files: text and files together, so
#                                 above both
#   jobs/       tarsk_jobs        the run, the walks, the cut, the
#                                 conversion; what a run replaces goes to the
#                                 keeper it is given (jobs/UndoKeeper.h)
#   journal/    tarsk_journal     the undo journal: the keeper the faces give
#                                 a run, the runs listed and undone
#   settings/   tarsk_settings    what the faces read from the environment and
#                                 hand down: the journal's folder and limits,
#                                 the language of the messages; and how both
#                                 faces word errors (settings/Wording)
#   widgets/    tarsk_widgets     the window's controls
#   cli/        tarsk_cli         the command line
#   (root)      tarsk_unit1       the window itself (TForm1)
#
# A library sees its own headers and those of the libraries it links, and
# nothing else: each one gets a folder of links to its own headers under the
# build tree, laid out as in the sources ("fs/ConfinedTree.h"), and that
# folder is all it puts on the include path of those above it. An include
# that reaches upwards therefore does not build.
function(tarsk_library target)
  add_library(${target} STATIC ${ARGN})
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.h$")
      file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      get_filename_component(folder ${view}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${view}/${header}
           SYMBOLIC COPY_ON_ERROR)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()
