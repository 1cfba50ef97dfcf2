# Fails when an engine source includes a header of a folder above its own, when a system
# library's header is included outside the folder that wraps it, when a header exported to
# the viewer includes an engine header that is not exported, or when the command-line tool
# includes engine folders it has no business with. Run by the build before engine code is
# compiled (engine/CMakeLists.txt); also usable by hand:
#   cmake -DENGINE_DIR=engine -DCLI_DIR=cli -DLAYERS=objects,platform,... -DFACADE_HEADERS=...
#         -DCLI_LAYERS=... -P engine/CheckLayering.cmake
get_filename_component(ENGINE_DIR "${ENGINE_DIR}" ABSOLUTE)
get_filename_component(CLI_DIR "${CLI_DIR}" ABSOLUTE)
string(REPLACE "," ";" layers "${LAYERS}")
string(REPLACE "," ";" facade_headers "${FACADE_HEADERS}")
string(REPLACE "," ";" cli_layers "${CLI_LAYERS}")

# System headers and the one folder that may include each (a prefix of the included name).
set(wrapped_headers
  "zlib.h=filters" "openssl/=security"
  "cairo=platform" "fontconfig/=platform" "ft2build.h=platform" "freetype/=platform" "tiff=platform"
  "cups/=platform" "jpeglib.h=images" "jerror.h=images" "openjpeg=images" "lcms2=colour" "png.h=output"
  "Q=(nowhere)")

set(failures "")

# quoted includes of a file, as a list
function(read_includes file out_quoted out_system)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(quoted "")
  set(system "")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      list(APPEND quoted "${CMAKE_MATCH_1}")
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      list(APPEND system "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_quoted} "${quoted}" PARENT_SCOPE)
  set(${out_system} "${system}" PARENT_SCOPE)
endfunction()

# The folder an engine include names ("render" for "render/X.h", "(facade)" for a top-level header).
function(folder_of include out)
  if(include MATCHES "^([a-z]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "(facade)" PARENT_SCOPE)
  endif()
endfunction()

function(check_system file folder system)
  foreach(inc IN LISTS system)
    foreach(rule IN LISTS wrapped_headers)
      string(REPLACE "=" ";" pair "${rule}")
      list(GET pair 0 prefix)
      list(GET pair 1 owner)
      string(LENGTH "${prefix}" n)
      string(SUBSTRING "${inc}" 0 ${n} head)
      if(head STREQUAL prefix AND NOT folder STREQUAL owner)
        # Q: Qt headers, never in the engine. Others: only in their wrapping folder.
        if(prefix STREQUAL "Q" AND NOT inc MATCHES "^Q[A-Za-z]")
          continue()
        endif()
        string(APPEND failures "\n  ${file}: <${inc}> belongs to ${owner}")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE engine_files RELATIVE ${ENGINE_DIR} ${ENGINE_DIR}/*.h ${ENGINE_DIR}/*.cpp)
foreach(rel IN LISTS engine_files)
  set(file ${ENGINE_DIR}/${rel})
  read_includes(${file} quoted system)
  if(rel MATCHES "^([a-z]+)/[^/]+$")
    set(folder "${CMAKE_MATCH_1}")
    list(FIND layers "${folder}" own)
    if(own LESS 0)
      string(APPEND failures "\n  ${rel}: folder ${folder} is not in the engine's layer list")
      continue()
    endif()
    foreach(inc IN LISTS quoted)
      folder_of("${inc}" target)
      if(target STREQUAL "(facade)")
        # A header of the same folder included without its folder is fine; anything else is
        # the facade, which sits above every folder.
        if(NOT EXISTS ${ENGINE_DIR}/${folder}/${inc})
          string(APPEND failures "\n  ${rel}: includes \"${inc}\" (the facade is above ${folder})")
        endif()
        continue()
      endif()
      list(FIND layers "${target}" other)
      if(other GREATER own)
        string(APPEND failures "\n  ${rel}: includes \"${inc}\" (${target} is above ${folder})")
      endif()
    endforeach()
  elseif(rel MATCHES "^[^/]+$")
    set(folder "(facade)")
  else()
    set(folder "(other)")
  endif()
  check_system(${rel} "${folder}" "${system}")
  # Headers exported to the viewer include only each other.
  list(FIND facade_headers "${rel}" exported)
  if(exported GREATER_EQUAL 0)
    foreach(inc IN LISTS quoted)
      list(FIND facade_headers "${inc}" ok)
      if(ok LESS 0)
        string(APPEND failures "\n  ${rel}: exported to the viewer but includes \"${inc}\", which is not")
      endif()
    endforeach()
  endif()
endforeach()

# The command-line tool: the facade, and a few folders for read-only document access.
file(GLOB cli_files ${CLI_DIR}/*.h ${CLI_DIR}/*.cpp)
foreach(file IN LISTS cli_files)
  read_includes(${file} quoted system)
  get_filename_component(name ${file} NAME)
  foreach(inc IN LISTS quoted)
    folder_of("${inc}" target)
    if(target STREQUAL "(facade)")
      continue()
    endif()
    list(FIND cli_layers "${target}" ok)
    if(ok LESS 0)
      string(APPEND failures "\n  cli/${name}: includes \"${inc}\" (the tool uses the facade)")
    endif()
  endforeach()
  check_system(cli/${name} "(cli)" "${system}")
endforeach()

if(failures)
  message(FATAL_ERROR "Engine layering broken:${failures}\nLayers, low to high: ${layers}")
endif()
file(TOUCH ${STAMP})
