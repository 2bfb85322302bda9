# Read by cpack for each generator it runs. Without dpkg-shlibdeps CPack quietly leaves the Qt,
# libxml2 and libxslt libraries out of Depends, and the package would install but not start.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TOLVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT TOLVANE_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing (Debian package dpkg-dev); without it the "
                        "package would not depend on the libraries the program links to")
  endif()
endif()
