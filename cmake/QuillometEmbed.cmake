# quillomet_embed_files(OUTPUT file HEADER include NAMESPACE ns FILES function=path...)
# Writes a C++ source that defines, in namespace `ns`, one function `std::string_view function()`
# per file returning that file's bytes, as declared in `include`. The source is made when CMake
# configures and made again whenever one of the files changes; it is only rewritten when its
# content changes, so an unchanged file costs no rebuild.
function(quillomet_embed_files)
  cmake_parse_arguments(E "" "OUTPUT;HEADER;NAMESPACE" "FILES" ${ARGN})
  string(REPEAT "." 128 line_of_hex)  # 64 bytes per line of the generated literal
  set(body "")
  foreach(entry IN LISTS E_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 function)
    list(GET parts 1 path)
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
    string(REPLACE "\n" "\"\n        \"" hex "${hex}")
    string(APPEND body
      "std::string_view ${function}()\n{\n"
      "    static constexpr char bytes[] =\n        \"${hex}\";\n"
      "    return {bytes, sizeof(bytes) - 1};\n}\n\n")
  endforeach()
  string(CONCAT content "// Made by CMake from the files it names; edit those, not this.\n"
              "#include \"${E_HEADER}\"\n\nnamespace ${E_NAMESPACE} {\n\n${body}}  // namespace ${E_NAMESPACE}\n")
  file(WRITE "${E_OUTPUT}.new" "${content}")
  configure_file("${E_OUTPUT}.new" "${E_OUTPUT}" COPYONLY)
  file(REMOVE "${E_OUTPUT}.new")
endfunction()
