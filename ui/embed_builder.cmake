# Turns the window definition into a C++ source that defines BUILDER_STRING.
# Invoked at build time: cmake -DINPUT=<window.ui> -DOUTPUT=<file.cpp> -P embed_builder.cmake
file(READ "${INPUT}" content)
set(delimiter "zomlet_window")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ui/window.ui at build time; edit that file instead.\n"
  "#include \"ui/builder_string.h\"\n\n"
  "const char BUILDER_STRING[] = R\"${delimiter}(${content})${delimiter}\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
