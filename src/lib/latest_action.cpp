/*
 * Numbers actions in the order they begin, under the mutex, and keeps the newest panel change that
 * took effect; superseded_by compares a ticket with both.
 */
#include "lib/latest_action.hpp"

namespace mv {

LatestAction::Ticket LatestAction::begin(PanelAction action) {
    std::lock_guard guard(mutex_);
    latest_ += 1;
    latest_action_ = action;
    return Ticket{latest_, action};
}

std::optional<PanelAction> LatestAction::superseded_by(const Ticket& ticket) const {
    if (ticket.action == PanelAction::Change) {
        if (latest_ != ticket.number) return latest_action_;
        return std::nullopt;
    }
    // Reset 3, then change 4 in effect: 4 > 3, so the reset yields.
    if (change_in_effect_ > ticket.number) return PanelAction::Change;
    return std::nullopt;
}

void LatestAction::took_effect(const Ticket& ticket) {
    if (ticket.action == PanelAction::Change && ticket.number > change_in_effect_) {
        change_in_effect_ = ticket.number;
    }
}

}  // namespace mv
