#pragma once
// The public root certificate authorities that the strict TLS mode trusts,
// compiled into the program at build time.
#include <cstddef>
#include <string_view>

namespace mv::probe {

// Every root as one PEM text (concatenated certificates).
std::string_view public_root_certificates_pem();
std::size_t public_root_certificate_count();

}  // namespace mv::probe
