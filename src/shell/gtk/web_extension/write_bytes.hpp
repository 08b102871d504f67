#pragma once
// The bytes of a page's write cross to the client in sealed shared memory
// rather than as text: bytes the page decoded itself, or the "dataBase64"
// text decoded here. Text that does not decode crosses unchanged, so that
// the command answers with its own decoder message.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/gtk/object_ref.hpp"

namespace mv::shell::gtk::extension {

struct WriteData {
    std::uint8_t kind = 0;       // kDataNone, kDataBytes or kDataText
    std::string text;            // for kDataText
    platform::ObjectRef<GUnixFDList> fds;  // for kDataBytes: the block
    // The block stays this write's while this is held: keep it until the
    // call's reply has come, then drop it so that the block can carry the
    // next write.
    std::shared_ptr<void> keep;
};

// The carrier of already-decoded write bytes.
WriteData prepare_write_bytes(std::span<const std::uint8_t> bytes);

// The carrier of a write's Base64 text, decoded here.
WriteData prepare_write_data(JSCValue* data_base64);

}  // namespace mv::shell::gtk::extension
