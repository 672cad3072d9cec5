# Configures the AppStream metainfo file from the build's version stamp.
# Inputs: FX_IN, FX_OUT, FX_STAMP (version.cmake), FX_PROJECT_VERSION,
# FERROX_WEB_URL.
include("${FX_STAMP}")
configure_file("${FX_IN}" "${FX_OUT}" @ONLY)
