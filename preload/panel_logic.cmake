# The panel's control logic as plain classes, independent of the library's
# start-up and of ALSA: the surface byte parser and control mapping
# (NativePanel), the page order and the workflow navigation. The raw-MIDI
# interposers hand it the bytes the host read; it reaches the synth, the
# sequencer and the library exchange through the PanelRequests interface the
# library implements. Position-independent, hidden symbols, like everything
# that ends up in the library.
add_library(zolt_panel_logic STATIC
  workflow_navigation.cpp
  panel_stream.cpp
  panel_state.cpp
  panel_pages.cpp
  panel_buttons.cpp
  panel_controls.cpp
  panel_workflow.cpp
)
target_include_directories(zolt_panel_logic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(zolt_panel_logic PUBLIC zolt_records zolt_regions)
set_target_properties(zolt_panel_logic PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
