# Writes the build's version stamp (run at every build by the fx_version_stamp
# target): the project version from CMake plus, when the source tree is a git
# checkout, the number of commits as the build number and `git describe`.
# Without git the build number is 0 and there is no description.
#
# Inputs: FX_SOURCE_DIR, FX_OUT_DIR, FX_PROJECT_VERSION (major.minor[.patch]),
# FX_GIT (the git program, may be empty).
# Outputs, each rewritten only when its content changes:
#   version_stamp.cpp  the fx::product version functions
#   version.cmake      the same values and the commit's date, for packaging
#                      and the AppStream release entry
cmake_minimum_required(VERSION 3.25)

string(REPLACE "." ";" parts "${FX_PROJECT_VERSION}")
list(APPEND parts 0 0 0)
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)

set(build 0)
set(describe "")
set(hash "")
set(dirty "")

function(fx_git out)
  execute_process(COMMAND "${FX_GIT}" -C "${FX_SOURCE_DIR}" ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

if(FX_GIT)
  # Only a checkout of this tree counts: a source tree unpacked inside some
  # other repository must not take that repository's history.
  fx_git(top rev-parse --show-toplevel)
  if(top)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${FX_SOURCE_DIR}" src)
  endif()
  if(top AND top STREQUAL src)
    fx_git(count rev-list --count HEAD)
    if(count MATCHES "^[0-9]+$")
      set(build ${count})
      fx_git(describe describe --tags --always --dirty --abbrev=7)
      fx_git(hash rev-parse --short=7 HEAD)
      if(describe MATCHES "-dirty$")
        set(dirty ".dirty")
      endif()
      # The changelog's date is the commit's, so a rebuild gives the same package.
      fx_git(epoch log -1 --format=%ct HEAD)
      if(epoch MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
      endif()
    endif()
  endif()
endif()

set(version "${major}.${minor}.${patch}.${build}")
if(describe)
  set(text "${version} (git ${describe})")
  set(package_version "${version}+git.${hash}${dirty}")
else()
  set(text "${version}")
  set(package_version "${version}")
endif()
# The commit's time (or SOURCE_DATE_EPOCH, else now) for the changelog.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP day "%Y-%m-%d" UTC)

function(fx_write name content)
  file(WRITE "${FX_OUT_DIR}/${name}.tmp" "${content}")
  file(COPY_FILE "${FX_OUT_DIR}/${name}.tmp" "${FX_OUT_DIR}/${name}" ONLY_IF_DIFFERENT)
  file(REMOVE "${FX_OUT_DIR}/${name}.tmp")
endfunction()

fx_write(version_stamp.cpp "// Generated at build time by cmake/version-stamp.cmake.
#include \"ferrox/product.h\"

namespace fx::product {

const char* Version() { return \"${version}\"; }
const char* GitDescription() { return \"${describe}\"; }
const char* VersionText() { return \"${text}\"; }

}  // namespace fx::product
")

fx_write(version.cmake "# Generated at build time by cmake/version-stamp.cmake.
set(FX_VERSION \"${version}\")
set(FX_VERSION_TEXT \"${text}\")
set(FX_PACKAGE_VERSION \"${package_version}\")
set(FX_CHANGE_DATE \"${date}\")
set(FX_CHANGE_DAY \"${day}\")
set(FX_GIT_DESCRIPTION \"${describe}\")
")
