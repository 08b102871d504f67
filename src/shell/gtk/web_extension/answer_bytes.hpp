#pragma once
// The bytes of a bulk answer: the client hands them over in a memfd (see
// bridge_messages.hpp); this side maps it, and makes the Base64 text where
// the page's engine cannot.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <span>
#include <string>

#include "support/result.hpp"

namespace mv::shell::gtk::extension {

// The raw bytes a kBytesMessage reply carries, mapped read-only; valid until
// release_answer_bytes.
Result<std::span<const std::uint8_t>> answer_bytes_of(WebKitUserMessage* reply);

// Tells the client that the reply's memfd slot may be reused.
void release_answer_bytes(WebKitWebPage* page, WebKitUserMessage* reply);

// The Base64 text of the bytes a kBytesMessage reply carries, as a new
// GBytes; nullptr with error set when the reply cannot be read.
GBytes* answer_text_of_bytes(WebKitUserMessage* reply, std::string& error);

}  // namespace mv::shell::gtk::extension
