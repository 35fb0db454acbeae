# The desktop program: start-up, single-instance guard, main window (Qt).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(CMAKE_AUTOMOC ON)

add_library(varnholt_shell STATIC
  PelsundApp.cpp
  PelsundDlg.cpp
  PelsundDlgCommands.cpp
  PelsundDlgRun.cpp
  SingleInstance.cpp
  WindowActivation.cpp
  AboutDlg.cpp
  DoneNotice.cpp
  HelpWindow.cpp)
target_include_directories(varnholt_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(varnholt_shell PUBLIC
  varnholt_ui_dialogs varnholt_ui_base varnholt_services Qt6::Widgets)

# Desktop notifications after a long job, where Qt has D-Bus.
find_package(Qt6 QUIET COMPONENTS DBus)
if(TARGET Qt6::DBus)
  target_compile_definitions(varnholt_shell PRIVATE VARNHOLT_HAVE_DBUS)
  target_link_libraries(varnholt_shell PRIVATE Qt6::DBus)
endif()

# On X11 a second start takes the focus from whichever program has it.
find_package(X11)
if(TARGET X11::xcb)
  target_compile_definitions(varnholt_shell PRIVATE VARNHOLT_HAVE_XCB)
  target_link_libraries(varnholt_shell PRIVATE X11::xcb)
endif()

# Window icons 128 (large) and 135 (small), compiled in.
set(VARNHOLT_ICON_DIR ${PROJECT_SOURCE_DIR}/res/icons)
qt_add_resources(varnholt_shell varnholt_icons
  PREFIX /icons
  BASE ${VARNHOLT_ICON_DIR}
  FILES
    ${VARNHOLT_ICON_DIR}/128-32.png
    ${VARNHOLT_ICON_DIR}/128-64.png
    ${VARNHOLT_ICON_DIR}/128-256.png
    ${VARNHOLT_ICON_DIR}/135-16.png
    ${VARNHOLT_ICON_DIR}/135-32.png)

# The help pages live in <prefix>/share/varnholt/help, beside bin/: in the
# build tree as after installation.
set(VARNHOLT_HELP_SOURCES
  ${PROJECT_SOURCE_DIR}/res/help/varnholt.html
  ${PROJECT_SOURCE_DIR}/res/help/help.css)
set(VARNHOLT_HELP_OUTPUTS)
foreach(source ${VARNHOLT_HELP_SOURCES})
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/share/varnholt/help/${name})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${output}
    DEPENDS ${source})
  list(APPEND VARNHOLT_HELP_OUTPUTS ${output})
endforeach()
add_custom_target(varnholt_help ALL DEPENDS ${VARNHOLT_HELP_OUTPUTS})

add_executable(varnholt main.cpp)
target_link_libraries(varnholt PRIVATE varnholt_shell)
target_compile_definitions(varnholt PRIVATE VARNHOLT_VERSION="${PROJECT_VERSION}")
add_dependencies(varnholt varnholt_help)

install(TARGETS varnholt RUNTIME DESTINATION bin COMPONENT desktop)
install(FILES ${VARNHOLT_HELP_SOURCES} DESTINATION share/varnholt/help COMPONENT desktop)
