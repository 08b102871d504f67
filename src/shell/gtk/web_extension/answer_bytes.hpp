#pragma once
// The bytes of a bulk answer: the client hands them over in sealed shared
// memory (see bridge_messages.hpp); this side maps it read-only.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace mv::shell::gtk::extension {

// The raw bytes of a kBytesMessage reply, mapped read-only; valid until
// release_answer_bytes for the reply (and no later answer is mapped before
// they are used).
Result<std::span<const std::uint8_t>> answer_bytes_of(WebKitUserMessage* reply);

// Tells the client that the reply's block may carry another answer; nothing
// for a reply that is no kBytesMessage.
void release_answer_bytes(WebKitWebPage* page, WebKitUserMessage* reply);

}  // namespace mv::shell::gtk::extension
