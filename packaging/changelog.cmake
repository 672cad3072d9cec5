# Writes the package's changelog.gz (gzip -9n) from the build's version stamp.
# Inputs: FX_IN, FX_OUT, FX_STAMP (version.cmake), FERROX_PACKAGE_MAINTAINER,
# FX_GZIP.
include("${FX_STAMP}")
configure_file("${FX_IN}" "${FX_OUT}.txt" @ONLY)
execute_process(COMMAND "${FX_GZIP}" -9nc "${FX_OUT}.txt" OUTPUT_FILE "${FX_OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${rc}")
endif()
