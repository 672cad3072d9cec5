# Writes OUT from HEADER followed by each of FRAGMENTS (separated by '|'), each
# fragment introduced by a comment naming it.
file(READ "${HEADER}" text)
string(REPLACE "|" ";" FRAGMENTS "${FRAGMENTS}")
foreach(fragment IN LISTS FRAGMENTS)
  file(READ "${fragment}" part)
  get_filename_component(name "${fragment}" NAME)
  get_filename_component(folder "${fragment}" DIRECTORY)
  get_filename_component(folder "${folder}" DIRECTORY)
  get_filename_component(folder "${folder}" NAME)
  string(APPEND text "\n# ---- ${folder}/lang/${name}\n\n${part}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
