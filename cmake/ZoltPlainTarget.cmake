# zolt_plain_target(<target>): builds <target> without the sanitizers of a
# sanitizer build. For programs and stand-ins that run in processes where
# the instrumented library comes preloaded: the sanitizer runtime is then
# preloaded first instead of being linked into the program (a program that
# carried its own copy would meet a second runtime).
function(zolt_plain_target target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-fsanitize|^-fno-sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
