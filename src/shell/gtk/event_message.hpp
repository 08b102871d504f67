#pragma once
// An event as it goes to the pages listening for it: the text of its
// message, made once for every listening view. Immutable, so it may be made
// and dropped on any thread: a large one is made and dropped off the UI
// thread, which only hands it to each view. A large text is put once into a
// block of shared memory sealed against every writer, which every listening
// page maps: the UI thread's work per view does not grow with its size.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shared_memory.hpp"
#include "support/json.hpp"

namespace mv::shell::gtk {

class EventMessage {
public:
    // {"event": event, "payload": payload} as one text.
    static std::shared_ptr<const EventMessage> of(std::string_view event, const Json& payload);
    static std::shared_ptr<const EventMessage> of(std::string_view event, const OrderedJson& payload);

    explicit EventMessage(const std::string& text);
    ~EventMessage();
    EventMessage(const EventMessage&) = delete;
    EventMessage& operator=(const EventMessage&) = delete;

    // A new message for one view (floating, as sending takes it): the
    // serialised text, shared by every view's message, or the block's
    // descriptor. UI thread only.
    WebKitUserMessage* message_for_view() const;

private:
    // kEventMessage's parameters (the text), or kEventBlockMessage's (its
    // length), serialised already: a view's message takes a reference and
    // reads them as they are.
    GVariant* parameters_ = nullptr;
    std::optional<platform::SharedBlock> block_;
};

}  // namespace mv::shell::gtk
