#pragma once
// The Base64 answer text of a bulk read: the client hands the raw bytes over
// in a memfd (see bridge_messages.hpp); this side maps it and encodes.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace mv::shell::gtk::extension {

// The Base64 text of the bytes a kBytesMessage reply carries, as a new
// GBytes; nullptr with error set when the reply cannot be read.
GBytes* answer_text_of_bytes(WebKitUserMessage* reply, std::string& error);

}  // namespace mv::shell::gtk::extension
