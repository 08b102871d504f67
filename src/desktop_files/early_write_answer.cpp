#include "desktop_files/early_write_answer.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "desktop_files/early_writes.hpp"

namespace mv::desktop_files {
namespace {

// Takes the answer of a write that its page has had already: what became
// of the write is the store's to keep.
class SettleEarlyWrite final : public shell::Responder {
public:
    explicit SettleEarlyWrite(EarlyWrite write) : write_(std::move(write)) {}

    void answer(const Answer& answer) override {
        write_.end(answer ? Status{} : Status(fail(answer.error())));
    }

private:
    EarlyWrite write_;
};

// A copy of bytes, held as a call's write data.
std::shared_ptr<const std::span<const std::uint8_t>> owned_copy(std::span<const std::uint8_t> bytes) {
    struct Held {
        std::vector<std::uint8_t> bytes;
        std::span<const std::uint8_t> view;
    };
    auto held = std::make_shared<Held>();
    held->bytes.assign(bytes.begin(), bytes.end());
    held->view = held->bytes;
    return std::shared_ptr<const std::span<const std::uint8_t>>(held, &held->view);
}

}  // namespace

void answer_write_when_queued(DesktopDownloadStore& store, shell::CommandCall& call) {
    if (!call.write_data || call.write_data->empty() || call.write_data->size() > kEarlyPieceBytes ||
        !call.responder)
        return;
    auto handle = call.args().text("handle");
    if (!handle) return;
    std::optional<EarlyWrite> early = store.answer_early(*handle, call.write_data->size());
    if (!early) return;
    call.write_data = owned_copy(*call.write_data);
    call.answer(OrderedJson(nullptr));
    call.responder = std::make_shared<SettleEarlyWrite>(std::move(*early));
}

}  // namespace mv::desktop_files
