# The tests keep to the layers in what they link, as the library does: a test program of a
# layer links, directly or through any library it links (the test support, the simulator),
# no layer library but its own layer's and those that one links. The layer libraries and
# the tests say who they are as they are made; rv_check_layer_links() walks the link graph
# once all targets are known and fails the configuration at each library out of place.

# rv_register_layer(library): a layer's library.
function(rv_register_layer library)
  set_property(GLOBAL APPEND PROPERTY rv_layer_libraries ${library})
endfunction()

# rv_register_layer_test(test library): a test program of the layer whose library is given.
function(rv_register_layer_test test library)
  set_property(GLOBAL APPEND PROPERTY rv_layer_tests ${test})
  set_property(GLOBAL PROPERTY rv_layer_test_library_${test} ${library})
endfunction()

# rv_layer_test_library(test layer out): the library a test program of `layer` links, in
# `out`: the layer's own, registered for the check, or all of the core where the folder is
# no layer (the tools' tests).
function(rv_layer_test_library test layer out)
  if(TARGET rv_${layer})
    rv_register_layer_test(${test} rv_${layer})
    set(${out} rv_${layer} PARENT_SCOPE)
  else()
    set(${out} rv_core PARENT_SCOPE)
  endif()
endfunction()

# What the linker takes in through a target: its interface, with what a static library
# links privately ($<LINK_ONLY:...>); of the program itself (own) also its own libraries.
# Other generator expressions are left out; the project's own links use none.
function(_rv_direct_links target own out)
  set(links)
  get_target_property(type ${target} TYPE)
  if(own AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
  # Links made from another folder than the target's come between markers of that folder.
  list(FILTER links EXCLUDE REGEX "^::@|^\\$<")
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# Every target reached from start, each with the way to it (start -> ... -> it) in
# ${out}_way_<target>.
function(_rv_reached start out)
  set(reached ${start})
  set(way_${start} ${start})
  set(queue ${start})
  set(own TRUE)
  while(queue)
    list(POP_FRONT queue target)
    _rv_direct_links(${target} ${own} links)
    set(own FALSE)
    foreach(link IN LISTS links)
      if(TARGET ${link} AND NOT link IN_LIST reached)
        list(APPEND reached ${link})
        list(APPEND queue ${link})
        set(way_${link} "${way_${target}} -> ${link}")
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
  foreach(target IN LISTS reached)
    set(${out}_way_${target} "${way_${target}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(rv_check_layer_links)
  get_property(layers GLOBAL PROPERTY rv_layer_libraries)
  get_property(tests GLOBAL PROPERTY rv_layer_tests)
  foreach(test IN LISTS tests)
    get_property(own GLOBAL PROPERTY rv_layer_test_library_${test})
    _rv_reached(${own} allowed)
    _rv_reached(${test} linked)
    foreach(library IN LISTS linked)
      if(library IN_LIST layers AND NOT library IN_LIST allowed)
        message(SEND_ERROR "layer links: ${test}, a test of ${own}, links ${library}, which ${own} does not: "
          "${linked_way_${library}}")
      endif()
    endforeach()
  endforeach()
endfunction()
