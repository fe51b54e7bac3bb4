# cmake -DSRC=<assets> -DDST=<bin> -P CopyAssets.cmake
# Copies the program's files beside the executable. "Config/config.xml" holds what the
# program saved (language, search range, ...): it is copied only where none exists.
if(NOT SRC OR NOT DST)
  message(FATAL_ERROR "CopyAssets.cmake needs SRC and DST")
endif()
set(settings "Config/config.xml")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  if(f STREQUAL settings AND EXISTS ${DST}/${f})
    continue()
  endif()
  get_filename_component(dir ${DST}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SRC}/${f} ${DST}/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot copy ${f} to ${DST}")
  endif()
endforeach()
