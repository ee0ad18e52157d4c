# The folders' include lines against the layering (cmake -DSOURCE_DIR=... -P CheckLayering.cmake):
# the reference host meets the plug-in at include/unitarc/host_abi.h and uses our platform
# layer and preview pages only; the plug-in's sources reach the host through the services'
# public header (hostwork/hostsvc.h) only. Fails naming every line that crosses.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(crossings "")
# folder (relative to SOURCE_DIR), then the include prefixes it must not use
function(check folder pattern)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${pattern})")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND crossings "${name}: ${line}")
    endforeach()
  endforeach()
  set(crossings "${crossings}" PARENT_SCOPE)
endfunction()

check(host "src/|ui/|store/|package/|shell/|plugin/|cli/|tools/|demo")
check(src "host/|svc/|widgets/|desktop\\.h|hostsvc\\.h|demo")

if(crossings)
  list(JOIN crossings "\n  " text)
  message(FATAL_ERROR "includes across the layering:\n  ${text}")
endif()
