# cmake -DINPUT=<PEM bundle> -DOUTPUT=<C++ source> -P embed_public_roots.cmake
# Writes the certificates of the bundle as one PEM text in a C++ source; every
# certificate is its own string literal so that no literal grows too long.
file(READ "${INPUT}" bundle)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certificates "${bundle}")
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificate found in ${INPUT}")
endif()
set(body "")
foreach(certificate IN LISTS certificates)
  string(APPEND body "    R\"pem(${certificate}\n)pem\"\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.
#include \"server_probe/public_roots.hpp\"

namespace mv::probe {

namespace {
constexpr char kRoots[] =
${body};
}  // namespace

std::string_view public_root_certificates_pem() {
    return std::string_view(kRoots, sizeof(kRoots) - 1);
}

std::size_t public_root_certificate_count() { return ${count}; }

}  // namespace mv::probe
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
