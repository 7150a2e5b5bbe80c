# Keeps the layers of src/ honest. Fails, naming each offending file:line,
# when
#   1. a layer includes a header of a layer it does not link (an upward or
#      sideways include);
#   2. a layer below the protocol (anything but src/lsp and src/app) includes
#      a JSON library header, outside the files allowed below;
#   3. code outside src/documents takes the document store's map lock;
#   4. src/lsp or src/ide declares a mutable `static` object inside a function
#      or class (a cache or trace shared by every connection), outside the
#      entries allowed below;
#   5. a protocol handler file (src/lsp outside protocol/) includes an ide/,
#      workspace/, documents/ or semantic/ header not in the allowed list.
# The allowed lists are the exceptions of today: shrink them as code moves
# into the core; a new exception is a visible edit here.
#
# Run: cmake -DROOT=<source dir> -P layering_check.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# --- The link graph of src/CMakeLists.txt: each layer and the layers it links
# directly. A layer may include itself and everything it reaches through these.
set(_layers base lexer parser perl semantic tools config documents workspace ide server lsp app)
set(_links_base "")
set(_links_lexer base)
set(_links_parser lexer)
set(_links_perl parser)
set(_links_semantic perl)
set(_links_tools base)
set(_links_config perl tools)
set(_links_documents perl)
set(_links_workspace perl semantic)
set(_links_ide perl config tools semantic workspace)
set(_links_server documents workspace semantic config ide)
set(_links_lsp config documents workspace semantic server ide)
set(_links_app lsp)

# Transitive closure: _reach_<layer> is the layer itself and all it links.
foreach(_layer IN LISTS _layers)
  set(_reach ${_layer})
  set(_todo ${_links_${_layer}})
  while(_todo)
    list(POP_FRONT _todo _next)
    if(NOT _next IN_LIST _reach)
      list(APPEND _reach ${_next})
      list(APPEND _todo ${_links_${_next}})
    endif()
  endwhile()
  set(_reach_${_layer} ${_reach})
endforeach()

# --- JSON below the protocol: the AI exchange builds and reads the service's
# own JSON body.
set(_json_allowed
  src/ide/inline/exchange.cpp
)

# --- Mutable statics in src/lsp and src/ide: "file|declaration" as written.
set(_static_allowed
  "src/ide/completion/sources/packages/package_models.cpp|static PackageModelCache cache"
  "src/ide/completion/sources/packages/package_models.cpp|static PackageSummaryMemos memos"
)

# --- Handler files reaching past the core: "file|included header".
set(_handler_allowed
  # workspace services: the indexing run's callbacks
  "src/lsp/workspace/workspace_services.cpp|workspace/coordinator/workspace_indexer.hpp"
)

# Line numbers of `file` whose text, stripped and without semicolons, matches
# `regex`. Only called
# for files that hold a violation, so the line-by-line walk stays rare.
# Brackets and semicolons are masked: CMake's lists split and group on them.
function(_lines_matching file regex out)
  file(READ ${file} _text)
  string(REPLACE ";" "<SEMI>" _text "${_text}")
  string(REPLACE "[" "<LB>" _text "${_text}")
  string(REPLACE "]" "<RB>" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_number 0)
  set(_found "")
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    string(REPLACE "<SEMI>" "" _line "${_line}")
    string(REPLACE "<LB>" "[" _line "${_line}")
    string(REPLACE "<RB>" "]" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(_line MATCHES "${regex}")
      list(APPEND _found ${_number})
    endif()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Escapes `text` for use as a literal inside a regex.
function(_regex_literal text out)
  string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" _escaped "${text}")
  set(${out} "${_escaped}" PARENT_SCOPE)
endfunction()

set(_violations "")
# Records one violation per line of `file` whose stripped text is `text`.
macro(_report rel file text why)
  _regex_literal("${text}" _pattern)
  _lines_matching(${file} "^${_pattern}$" _numbers)
  if(NOT _numbers)
    set(_numbers "?")
  endif()
  foreach(_n IN LISTS _numbers)
    list(APPEND _violations "${rel}:${_n}: ${why}: ${text}")
  endforeach()
endmacro()

file(GLOB_RECURSE _files ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/src/*.h)
list(LENGTH _files _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}/src")
endif()
list(JOIN _layers "|" _layer_alt)

foreach(_file IN LISTS _files)
  file(RELATIVE_PATH _rel ${ROOT} ${_file})
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" _layer "${_rel}")
  if(NOT _layer IN_LIST _layers)
    continue()
  endif()

  # file(STRINGS) keeps a line whole unless it holds a bracket; include lines
  # and declarations of interest do not. Semicolons are dropped from the
  # lines compared, as CMake's lists cannot hold them.
  file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(_line IN LISTS _includes)
    string(REPLACE ";" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    string(REGEX REPLACE "^#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" _header "${_line}")

    # 1. Layers include only what they link.
    if(_header MATCHES "^(${_layer_alt})/")
      set(_target ${CMAKE_MATCH_1})
      if(NOT _target IN_LIST _reach_${_layer})
        _report(${_rel} ${_file} "${_line}" "${_layer} does not link ${_target}")
      endif()
    endif()

    # 2. No JSON below the protocol layer.
    if(NOT _layer MATCHES "^(lsp|app)$" AND _header MATCHES "^(nlohmann/|simdjson|rapidjson/|json/)|json\\.hpp$"
       AND NOT _rel IN_LIST _json_allowed)
      _report(${_rel} ${_file} "${_line}" "JSON header below src/lsp")
    endif()

    # 5. Handler files reach ide/workspace/documents/semantic only as listed.
    if(_rel MATCHES "^src/lsp/" AND NOT _rel MATCHES "^src/lsp/protocol/"
       AND _header MATCHES "^(ide|workspace|documents|semantic)/"
       AND NOT "${_rel}|${_header}" IN_LIST _handler_allowed)
      _report(${_rel} ${_file} "${_line}" "handler file reaches past the core")
    endif()
  endforeach()

  # 3. The document store's map lock stays inside src/documents. A heuristic:
  # `lock()` called on something named like the store.
  if(NOT _layer STREQUAL "documents")
    file(STRINGS ${_file} _locks
         REGEX "DocumentStore::lock|[Dd]ocument[A-Za-z_]*(\\(\\))?[ \t]*(\\.|->)[ \t]*lock[ \t]*\\(|[Ss]tore_?(\\(\\))?[ \t]*(\\.|->)[ \t]*lock[ \t]*\\(")
    foreach(_line IN LISTS _locks)
      string(REPLACE ";" "" _line "${_line}")
      string(STRIP "${_line}" _line)
      _report(${_rel} ${_file} "${_line}" "document store locked outside src/documents")
    endforeach()
  endif()

  # 4. No mutable static objects in src/lsp and src/ide. Indented statics are
  # inside a function or class (namespaces are not indented), and so is one
  # that follows a brace on its line (a one-line body). A declaration
  # whose name is followed by `(` is a function; a const static is data
  # unless it holds a pointer to something mutable.
  if(_layer MATCHES "^(lsp|ide)$")
    file(STRINGS ${_file} _statics REGEX "^[ \t]+(static|thread_local)[ \t]|{[ \t]*(static|thread_local)[ \t]")
    foreach(_line IN LISTS _statics)
      string(REPLACE ";" "" _line "${_line}")
      string(STRIP "${_line}" _line)
      string(REGEX REPLACE "^.*{[ \t]*((static|thread_local)[ \t])" "\\1" _decl "${_line}")
      string(REGEX REPLACE "^((static|thread_local|inline)[ \t]+)+" "" _decl "${_decl}")
      if(_decl MATCHES "^(constexpr|const)[ \t]")
        if(NOT _decl MATCHES "(shared_ptr|unique_ptr)<[ \t]*[^c ]")
          continue()
        endif()
      endif()
      # Drop template arguments so `std::function<void()>` is not a call.
      foreach(_i RANGE 4)
        string(REGEX REPLACE "<[^<>]*>" "" _decl "${_decl}")
      endforeach()
      string(REGEX MATCH "[({=]" _first "${_decl}")
      if(_first STREQUAL "(")
        continue()
      endif()
      if(NOT "${_rel}|${_line}" IN_LIST _static_allowed)
        _report(${_rel} ${_file} "${_line}" "mutable static")
      endif()
    endforeach()
  endif()
endforeach()

if(_violations)
  list(LENGTH _violations _n)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "${_n} layering violation(s):\n  ${_text}")
endif()
message(STATUS "${_count} files checked, layers kept")
