# Per-generator package settings: the Debian package installs under /usr,
# the tar archive stays relocatable.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

# The files' times in both packages (Package.cmake).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_QUORVELIN_SOURCE_DATE_EPOCH}")
endif()
