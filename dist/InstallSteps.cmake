# Steps of an installation that install() cannot express; included by the
# generated install scripts with varnholt_step and its variables set.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
if(varnholt_step STREQUAL "entry")
  # A desktop session need not have the user's PATH (~/.local/bin), so an
  # entry names the program by its absolute path unless the prefix's bin/ is
  # on the system's own PATH.
  set(bin "${CMAKE_INSTALL_PREFIX}/bin")
  set(program varnholt)
  if(NOT bin MATCHES "^/(usr/(local/)?)?bin$")
    set(program "${bin}/varnholt")
    if(program MATCHES "[ \"]")
      string(REPLACE "\"" "\\\\\"" program "${program}")
      set(program "\"${program}\"")
    endif()
  endif()
  file(READ "${varnholt_source}" text)
  string(REPLACE "Exec=varnholt " "Exec=${program} " text "${text}")
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${varnholt_destination}")
  message(STATUS "Installing: ${target}")
  get_filename_component(folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${target}" "${text}")
  set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(varnholt_executable)
    list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD "${target}" PERMISSIONS ${permissions})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
elseif(varnholt_step STREQUAL "strip")
  # As dh_strip does: the compiler's .comment goes with the symbols.
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND "${varnholt_objcopy}" --remove-section=.comment --remove-section=.note
      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/${varnholt_program}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
if(varnholt_step STREQUAL "retire")
  # Files of an earlier installation into this prefix under names no longer
  # used; a package upgrade removes them by itself.
  foreach(old ${varnholt_old_files})
    set(old "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${old}")
    if(EXISTS "${old}")
      message(STATUS "Removing the old name: ${old}")
      file(REMOVE "${old}")
    endif()
  endforeach()
endif()
cmake_policy(POP)
