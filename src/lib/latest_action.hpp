#pragma once
// The person's last action wins: a panel change whose check answers after a
// later reset, sign-out or panel change has begun takes no effect, and a
// reset or sign-out never undoes a panel change that began after it and has
// already taken effect. Each action takes a ticket when it begins; it takes
// effect only under the lock, after asking whether its ticket still may.
#include <cstdint>
#include <mutex>
#include <optional>

namespace mv {

enum class PanelAction { Change, SignOut, Reset };

class LatestAction {
public:
    struct Ticket {
        std::uint64_t number = 0;
        PanelAction action = PanelAction::Change;
    };

    // Called when an action begins: every panel change begun before it is
    // superseded from now on.
    Ticket begin(PanelAction action);

    // Held while an action takes effect (its saves, grants and window moves),
    // so that no other action takes effect in the middle.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // With the lock held: the later action that took the ticket's place, or
    // nothing when the ticket's action may take effect. A panel change is
    // superseded by any action begun after it; a reset or sign-out only by a
    // panel change begun after it that has already taken effect.
    std::optional<PanelAction> superseded_by(const Ticket& ticket) const;
    // With the lock held: the ticket's action has taken effect.
    void took_effect(const Ticket& ticket);

private:
    std::mutex mutex_;
    std::uint64_t latest_ = 0;
    PanelAction latest_action_ = PanelAction::Change;
    // The newest panel change that has taken effect.
    std::uint64_t change_in_effect_ = 0;
};

}  // namespace mv
