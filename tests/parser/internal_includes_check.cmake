# Fails when a file outside the parser layer and its tests includes one of
# the parser's internal headers: `Parser` (grammar/parser.hpp) and the other
# grammar headers, and the token stream (stream/).
# Other code parses through parser/parse.hpp.
# Run: cmake -DROOT=<source dir> -P internal_includes_check.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(_files "")
foreach(_dir src tests bench fuzz tools)
  file(GLOB_RECURSE _found ${ROOT}/${_dir}/*.cpp ${ROOT}/${_dir}/*.hpp ${ROOT}/${_dir}/*.h)
  list(APPEND _files ${_found})
endforeach()

set(_offenders "")
foreach(_file IN LISTS _files)
  file(RELATIVE_PATH _rel ${ROOT} ${_file})
  if(_rel MATCHES "^(src/parser|tests/parser)/")
    continue()
  endif()
  file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]parser/(grammar|stream)/")
  foreach(_line IN LISTS _includes)
    string(STRIP "${_line}" _line)
    list(APPEND _offenders "${_rel}: ${_line}")
  endforeach()
endforeach()

if(_offenders)
  list(JOIN _offenders "\n  " _text)
  message(FATAL_ERROR "parser internals included outside the parser layer (use parser/parse.hpp):\n  ${_text}")
endif()
list(LENGTH _files _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
message(STATUS "${_count} files checked, no parser internals included outside the layer")
