#pragma once
// The "dataBase64" text of a page's write, decoded here so that the bytes
// cross to the client in a memfd rather than as text. Text that does not
// decode crosses unchanged, so that the command answers with its own
// decoder message.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <span>
#include <string>

namespace mv::shell::gtk::extension {

struct WriteData {
    std::uint8_t kind = 0;     // kDataNone, kDataBytes or kDataText
    std::string text;          // for kDataText
    GUnixFDList* fds = nullptr;  // for kDataBytes: the memfd (a new reference)
};

// The carrier of write bytes the page's engine has already decoded.
WriteData prepare_write_bytes(std::span<const std::uint8_t> bytes);

// The same for the Base64 text of a write, decoded here.
WriteData prepare_write_data(JSCValue* data_base64);

}  // namespace mv::shell::gtk::extension
