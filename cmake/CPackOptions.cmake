# Per-generator package settings: the Debian package installs under /usr,
# the tar archive stays relocatable.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
