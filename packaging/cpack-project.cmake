# Read by cpack: the package version is the build's version stamp (the
# project's version, the commit count and the git commit).
include("${CPACK_FX_VERSION_STAMP}")
set(CPACK_PACKAGE_VERSION "${FX_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${FX_PACKAGE_VERSION}")
