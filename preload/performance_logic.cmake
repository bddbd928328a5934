# The library's performance logic as plain classes, independent of its
# start-up and of ALSA's functions: MIDI intake and performance control, the
# sequencer, the clock gate, follower and probe. The preloaded library plugs
# its interposers into these; the tests and the render tool use them as they
# are. Position-independent and with hidden symbols, like everything that
# ends up in the library.
add_library(zolt_performance_logic STATIC
  seq_event.cpp
  clock_follower.cpp
  clock_gate.cpp
  midi_clock_probe.cpp
  native_sequence.cpp
  sequence_recording.cpp
  sequence_playback.cpp
  sequence_external.cpp
  sequenced_render.cpp
  controller_map.cpp
  performance_midi.cpp
  midi_intake.cpp
  performance_apply.cpp
  clock_output.cpp
)
target_include_directories(zolt_performance_logic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(zolt_performance_logic PUBLIC zolt_engine zolt_records zolt_regions zolt_performance_file)
set_target_properties(zolt_performance_logic PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
