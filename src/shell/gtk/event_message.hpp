#pragma once
// An event as it goes to the pages listening for it: the text of its
// message, made once for every listening view. Immutable, so it may be made
// and dropped on any thread: a large one is made and dropped off the UI
// thread, which only hands it to each view.
#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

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

    // The parameters of a kEventMessage, serialised already: a view's
    // message takes a reference and reads them as they are.
    GVariant* parameters() const { return parameters_; }

private:
    GVariant* parameters_;
};

}  // namespace mv::shell::gtk
