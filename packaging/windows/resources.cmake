# movra.exe's icon and version resource (movra.rc.in), included by the Windows build of host/.
enable_language(RC)
set(MOVRA_RC_ICON ${CMAKE_CURRENT_LIST_DIR}/movra.ico)
# The resource wants four numbers; a release version has one to four.
string(REPLACE "." ";" version_parts "${PROJECT_VERSION}")
list(LENGTH version_parts count)
while(count LESS 4)
  list(APPEND version_parts 0)
  math(EXPR count "${count} + 1")
endwhile()
list(JOIN version_parts "," MOVRA_RC_VERSION_COMMAS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/movra.rc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/movra.rc @ONLY)
target_sources(movra PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/movra.rc)
