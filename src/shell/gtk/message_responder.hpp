#pragma once
// The answer to one page call, as the reply that carries it best: a text
// envelope, bytes in the view's shared memory, or a large envelope in a
// block of its own (see bridge_messages.hpp).
#include <webkit2/webkit2.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/shared_memory.hpp"
#include "shell/gtk/reply_sender.hpp"
#include "shell/shell.hpp"

namespace mv::shell::gtk {

class GtkShellImpl;

// Answers one page call once, from any thread. A call let go without an
// answer is answered with an error, so that no page waits for ever.
class MessageResponder final : public Responder {
public:
    MessageResponder(GtkShellImpl& shell, WebKitUserMessage* message, std::shared_ptr<platform::SharedBytesPool> pool);
    ~MessageResponder() override;

    void answer(const Answer& answer) override;
    std::span<std::uint8_t> bytes_room(std::size_t capacity) override;

private:
    bool send_bytes(const Bytes& bytes);
    bool send_lease(platform::SharedBytesPool::Lease& lease, std::size_t length);
    void send_answer(const Answer& answer);
    bool send_envelope_block(std::initializer_list<std::string_view> parts);
    Result<platform::SharedBytesPool::Lease> lease_for(std::size_t capacity);

    GtkShellImpl& shell_;
    ReplySender sender_;
    std::shared_ptr<platform::SharedBytesPool> pool_;
    std::atomic<bool> answered_{false};
    std::mutex room_mutex_;
    std::optional<platform::SharedBytesPool::Lease> room_;  // lent, not yet answered
};

}  // namespace mv::shell::gtk
