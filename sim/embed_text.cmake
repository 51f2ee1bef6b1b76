# Writes OUT, a C++ source defining NAMESPACE::FUNC() (default: sim::default_world_text) that
# returns the bytes of IN, so that a text compiled into the binary (the default world, the web
# pages' sources) is always its one file in the repository. HEADER names the header declaring
# FUNC.
if(NOT FUNC)
    set(FUNC default_world_text)
endif()
if(NOT NAMESPACE)
    set(NAMESPACE sim)
endif()
if(NOT HEADER)
    set(HEADER sim/world_file.hpp)
endif()
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN} at build time; do not edit.\n#include \"${HEADER}\"\n\n"
"namespace ${NAMESPACE} {\nnamespace {\nconst unsigned char kBytes[] = {${bytes}};\n}\n\n"
"const std::string& ${FUNC}() {\n"
"    static const std::string text(reinterpret_cast<const char*>(kBytes), sizeof kBytes);\n"
"    return text;\n}\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
