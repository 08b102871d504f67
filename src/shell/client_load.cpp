#include "shell/client_load.hpp"

#include <utility>

namespace mv::shell {

void ClientLoad::ask(std::string uri, std::string engine_uri) {
    uri_ = std::move(uri);
    engine_uri_ = std::move(engine_uri);
    refusal_said_ = false;
    stage_ = Stage::asked;
    unclaimed_ = true;
}

void ClientLoad::ask_again(std::string engine_uri) {
    engine_uri_ = std::move(engine_uri);
    stage_ = Stage::asked;
    unclaimed_ = true;
}

ClientLoad::Verdict ClientLoad::decide(std::string_view uri, bool redirect) {
    switch (stage_) {
    case Stage::none:
        return Verdict::go_on;
    case Stage::asked:
        if (!redirect && names(uri)) {
            stage_ = Stage::decided;
            return Verdict::go_on;
        }
        return Verdict::refuse;
    case Stage::decided:
        return Verdict::refuse_renew;
    case Stage::started:
        // Only the client's load goes on, to where its server sends it.
        return redirect ? Verdict::go_on : Verdict::refuse_renew;
    }
    return Verdict::go_on;
}

void ClientLoad::started() {
    if (stage_ == Stage::decided) stage_ = Stage::started;
}

bool ClientLoad::committed() {
    // Before the client's load has started, a commit is an earlier load's.
    const bool earlier = stage_ == Stage::asked || stage_ == Stage::decided;
    if (stage_ == Stage::started) stage_ = Stage::none;
    return !earlier;
}

void ClientLoad::redirected(std::string_view uri) {
    if (stage_ == Stage::started) engine_uri_ = uri;
}

void ClientLoad::failed(std::string_view uri, bool cut_short) {
    // Before the engine has taken the client's load up, a failure is the
    // earlier page's; so is one that does not name the client's address
    // (the earlier load that the client's cancels), and any once the
    // client's has ended.
    if ((stage_ != Stage::decided && stage_ != Stage::started) || !names(uri)) return;
    // A load cut short is still to be shown: the page it replaced asks to go
    // elsewhere next, which is refused.
    stage_ = cut_short ? Stage::decided : Stage::none;
}

void ClientLoad::declined() {
    // The question before leaving comes after the engine has asked about
    // the client's load and before it starts; one about a page's own
    // navigation leaves the client's load as it is.
    if (stage_ == Stage::decided) stage_ = Stage::none;
}

void ClientLoad::ended() { stage_ = Stage::none; }

bool ClientLoad::is_decided_navigation(std::string_view uri, bool redirect) const {
    return stage_ == Stage::decided && !redirect && names(uri);
}

bool ClientLoad::take(std::string_view uri) {
    if (!unclaimed_ || !names(uri)) return false;
    unclaimed_ = false;
    return true;
}

bool ClientLoad::first_refusal() { return !std::exchange(refusal_said_, true); }

}  // namespace mv::shell
