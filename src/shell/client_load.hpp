#pragma once
// The life of the client's own last load in one view, told apart from a
// page's loads: asked for, decided (the engine has asked whether to go
// there), started, and its ends: committed, failed, declined (the person
// stayed on the page the engine asked about before leaving it) and replaced
// (the client began another, or the web process ended). From the moment the
// client begins a load until it ends, the page it replaces may start no
// navigation of its own, which would cancel the client's load (a page could
// keep the error page away for ever).
//
// The engine's events of an earlier load (its end, its failure, even its
// commit) may come after the client's has begun: a commit before the
// client's load has started is an earlier load's, and a failure counts only
// where it names the client's address. The engine asks its navigation policy
// before the page's beforeunload question, and "Stay" brings neither a start
// nor a failure: only the answer tells that the load has ended.
#include <string>
#include <string_view>

namespace mv::shell {

class ClientLoad {
public:
    enum class Stage {
        none,     // no load of the client's is pending
        asked,    // begun; the engine has not yet asked whether to go there
        decided,  // the engine has asked; its start is still to come
        started,  // started: the view's next commit or failure is this load's
    };

    // What the view does with a navigation the engine asks about.
    enum class Verdict {
        go_on,          // a page's own, with no client load pending, or the client's
        refuse,         // a page's, while the engine has not yet taken up the client's
        refuse_renew,   // a page's, once the engine has dropped the client's load for it:
                        // the page's process ends and the client's load begins afresh
    };

    // The client begins a load of uri (which the engine writes as
    // engine_uri), in place of any before it.
    void ask(std::string uri, std::string engine_uri);
    // The client's load begins again, as the engine writes it now (after a
    // refusal that ends the page's process).
    void ask_again(std::string engine_uri);
    // The engine asks about a navigation to uri (a redirect or not).
    Verdict decide(std::string_view uri, bool redirect);
    void started();
    // The main frame commits: whether the view's address then names the
    // document it shows (false for an earlier load's commit, which comes
    // while the view's address already names the client's load).
    bool committed();
    // The client's load was redirected: it fails, if it does, at uri.
    void redirected(std::string_view uri);
    // A load failed at uri; cut_short: cancelled by the page the client's
    // load replaces, or interrupted by a page's navigation while the engine
    // weighed the client's response (the client's load is still to come).
    void failed(std::string_view uri, bool cut_short);
    // The person answered the question before leaving the page: stay.
    void declined();
    // The web process ended on its own: nothing of it loads any more.
    void ended();

    Stage stage() const { return stage_; }
    bool pending() const { return stage_ != Stage::none; }
    const std::string& uri() const { return uri_; }
    const std::string& engine_uri() const { return engine_uri_; }
    // Whether a navigation to uri is the client's own, as the engine asks
    // about it once it is decided (for the checks after the one that tells).
    bool is_decided_navigation(std::string_view uri, bool redirect) const;
    // Whether the navigation to uri is the client's last load, the first
    // time the engine asks about it (once).
    bool take(std::string_view uri);
    // Whether a refusal is the first during this load (said once).
    bool first_refusal();

private:
    bool names(std::string_view uri) const { return !uri.empty() && (uri == uri_ || uri == engine_uri_); }

    Stage stage_ = Stage::none;
    std::string uri_;
    std::string engine_uri_;
    bool unclaimed_ = false;
    bool refusal_said_ = false;
};

}  // namespace mv::shell
