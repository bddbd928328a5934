# The link rules between the roles, checked when the build is configured:
# a target may reach (directly or through others) only the project libraries
# its role allows. The preloaded library and the watcher never reach each
# other, and the library never reaches the file work.

# All project libraries (zolt_*) that `target` links, transitively.
function(zolt_linked_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(libs ${current} LINK_LIBRARIES)
    if(NOT libs)
      continue()
    endif()
    foreach(lib IN LISTS libs)
      if(lib MATCHES "^zolt_" AND NOT lib IN_LIST seen)
        list(APPEND seen ${lib})
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# zolt_allow_links(<target> <allowed project library>...): fails the
# configuration when <target> reaches any other project library.
function(zolt_allow_links target)
  if(NOT TARGET ${target})
    return()
  endif()
  zolt_linked_closure(${target} reached)
  foreach(lib IN LISTS reached)
    if(NOT lib IN_LIST ARGN)
      message(FATAL_ERROR "${target} may not link ${lib} (allowed: ${ARGN})")
    endif()
  endforeach()
endfunction()

set(zolt_shared_roles zolt_records zolt_regions zolt_performance_file)
zolt_allow_links(zolt_engine zolt_records)
zolt_allow_links(zolt_regions zolt_records)
zolt_allow_links(zolt_screen ${zolt_shared_roles} zolt_engine)
zolt_allow_links(zolt_observer_core ${zolt_shared_roles} zolt_engine zolt_screen)
zolt_allow_links(zolt_performance_observer ${zolt_shared_roles} zolt_engine zolt_screen zolt_observer_core)
zolt_allow_links(zolt_watch ${zolt_shared_roles} zolt_files)
zolt_allow_links(zolt_performance_watch ${zolt_shared_roles} zolt_files zolt_watch)
# The self-check stands in for the host: it reaches the library only at run
# time (preloaded) and links nothing but its fixture ALSA library.
zolt_allow_links(zolt_seq_fixture)
zolt_allow_links(zolt_preload_check zolt_seq_fixture)
