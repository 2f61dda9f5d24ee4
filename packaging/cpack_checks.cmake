# Stops cpack with a clear message when the tools that read the program's library dependencies
# are missing: without them the package would declare none.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool dpkg-shlibdeps file)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message(FATAL_ERROR "cpack: building the Debian package needs ${tool}: "
                          "apt-get install dpkg-dev file")
    endif()
  endforeach()
endif()
