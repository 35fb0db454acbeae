add_library(varnholt_ui_dialogs STATIC
  Dialogs.cpp)
target_include_directories(varnholt_ui_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(varnholt_ui_dialogs PUBLIC varnholt_ui_base varnholt_core Qt6::Widgets)
