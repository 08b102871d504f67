# cmake -DINPUT=<script.js> -DOUTPUT=<file.cpp> -P embed_script.cmake
# Writes desktop_script() returning the script's text, byte for byte.
file(READ ${INPUT} text)
string(FIND "${text}" ")mvjs\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )mvjs\"")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Made from scripts/desktop.js when the program is built.\n"
  "#include \"lib/desktop_script.hpp\"\n\n"
  "namespace mv {\n\n"
  "std::string_view desktop_script() {\n"
  "    static constexpr std::string_view text = R\"mvjs(${text})mvjs\";\n"
  "    return text;\n"
  "}\n\n"
  "}  // namespace mv\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
