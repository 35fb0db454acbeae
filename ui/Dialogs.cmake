add_library(varnholt_ui_dialogs STATIC
  Dialogs.cpp
  DialogSupport.cpp
  DestinationDlg.cpp
  InternetSettingDlg.cpp
  ExportDialog.cpp
  ImportDialog.cpp
  KeyPropertyDialog.cpp
  KeyCreatorDialog.cpp
  KeyManagerDlg.cpp
  TaskProgressDlg.cpp
  DestinationChooser.cpp
  PassphraseDlg.cpp)
target_include_directories(varnholt_ui_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(varnholt_ui_dialogs PUBLIC varnholt_ui_base varnholt_services Qt6::Widgets)
