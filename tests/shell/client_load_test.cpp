/*
 * Drives ClientLoad, which follows a navigation the client asked for through the engine's events,
 * and checks where the load ends up. Each Case lists Steps, and run() maps each Step onto one of
 * ClientLoad's methods: ask, decide, started, committed, redirected, failed, declined or ended.
 * Along the way run() checks the verdicts decide returns and whether committed() says the view
 * names the shown document. The final stage is one of none, asked, decided or started. A second
 * test traces the one-shot queries take, is_decided_navigation and first_refusal, along with
 * ask_again.
 */
#include "shell/client_load.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mv::shell {
namespace {

using Stage = ClientLoad::Stage;
using Verdict = ClientLoad::Verdict;

constexpr const char* kError = "mirovane://localhost/error.html?reason=no-answer";
// kPanel and kPanelAsWritten are one panel address with and without a trailing slash. Asking for
// kPanel passes kPanelAsWritten as the engine's spelling, and decisions on either spelling are
// matched to the load.
constexpr const char* kPanel = "http://127.0.0.1:8080";
constexpr const char* kPanelAsWritten = "http://127.0.0.1:8080/";
// Same server as kPanel: the target of a server-side redirect.
constexpr const char* kPanelLogin = "http://127.0.0.1:8080/login";
// An address the page goes to by itself; the client never asks for it.
constexpr const char* kPageOwn = "http://127.0.0.1:8080/remote/work";

// One thing the engine, the client or the person does to the view.
struct Step {
    // decide_redirect and fail_cut_short differ from decide and fail only in passing true as the
    // second argument of decide and failed.
    enum Kind { ask, decide, decide_redirect, start, commit, redirect, fail, fail_cut_short, decline, end } kind;
    const char* uri = "";
    // For decide: the verdict; for commit: 1 where the view's address then
    // names the shown document, 0 where not.
    int expected = -1;
};

Step ask(const char* uri) { return {Step::ask, uri}; }
Step decide(const char* uri, Verdict verdict) { return {Step::decide, uri, static_cast<int>(verdict)}; }
Step decide_redirect(const char* uri, Verdict verdict) { return {Step::decide_redirect, uri, static_cast<int>(verdict)}; }
Step start() { return {Step::start}; }
// Stores the bool as 1 or 0 so it shares the int field with decide's verdict.
Step commit(bool names_shown) { return {Step::commit, "", names_shown ? 1 : 0}; }
Step redirect(const char* uri) { return {Step::redirect, uri}; }
Step fail(const char* uri) { return {Step::fail, uri}; }
Step fail_cut_short(const char* uri) { return {Step::fail_cut_short, uri}; }
Step decline() { return {Step::decline}; }
Step end() { return {Step::end}; }

// after is the stage the load must report once every step has run.
struct Case {
    const char* name;
    std::vector<Step> steps;
    Stage after;
};

void run(ClientLoad& load, const Step& step) {
    switch (step.kind) {
    case Step::ask:
        // Only kPanel is given a second spelling; every other ask passes the same address twice.
        load.ask(step.uri, step.uri == std::string(kPanel) ? kPanelAsWritten : step.uri);
        break;
    case Step::decide:
    case Step::decide_redirect:
        // The verdict is compared as an int against the Verdict stored in the Step.
        EXPECT_EQ(static_cast<int>(load.decide(step.uri, step.kind == Step::decide_redirect)), step.expected)
            << "the verdict on " << step.uri;
        break;
    case Step::start:
        load.started();
        break;
    case Step::commit:
        EXPECT_EQ(load.committed() ? 1 : 0, step.expected) << "whether the commit names the shown document";
        break;
    case Step::redirect:
        load.redirected(step.uri);
        break;
    case Step::fail:
    case Step::fail_cut_short:
        load.failed(step.uri, step.kind == Step::fail_cut_short);
        break;
    case Step::decline:
        load.declined();
        break;
    case Step::end:
        load.ended();
        break;
    }
}

// Every order of the load's events that the engine produces, from the
// client's ask to each of its ends, with the page's own navigations and the
// earlier load's late events in between.
TEST(ClientLoad, EveryOrderTheEngineGivesEndsWhereTheLoadDid) {
    // The cases show the following. A failure at the replaced load's address leaves the newer load
    // at decided. A decline before decide keeps asked, and after start keeps started. A page's own
    // navigation is refused before the client's load is decided, and gets refuse_renew once it is
    // decided or started. A redirect decided before the client's load was taken up is refused and
    // leaves asked. A commit of an earlier load reports false until the client's load has started.
    const Case cases[] = {
        {"nothing asked: a page's navigations are its own", {decide(kPageOwn, Verdict::go_on), start(), commit(true)},
         Stage::none},
        {"asked, decided, started, committed",
         {ask(kError), decide(kError, Verdict::go_on), start(), commit(true)}, Stage::none},
        {"the engine writes the address otherwise",
         {ask(kPanel), decide(kPanelAsWritten, Verdict::go_on), start(), commit(true)}, Stage::none},
        {"redirected by its server, then committed",
         {ask(kPanel), decide(kPanel, Verdict::go_on), start(), decide_redirect(kPanelLogin, Verdict::go_on),
          redirect(kPanelLogin), commit(true)},
         Stage::none},
        {"failed at its address",
         {ask(kPanel), decide(kPanel, Verdict::go_on), start(), fail(kPanel)}, Stage::none},
        {"failed where its server sent it",
         {ask(kPanel), decide(kPanel, Verdict::go_on), start(), redirect(kPanelLogin), fail(kPanelLogin)},
         Stage::none},
        {"declined: the person stays on the page",
         {ask(kError), decide(kError, Verdict::go_on), decline()}, Stage::none},
        {"declined, then the page's own form goes",
         {ask(kError), decide(kError, Verdict::go_on), decline(), decide(kPageOwn, Verdict::go_on), start(),
          commit(true)},
         Stage::none},
        {"a stay on a page's own question before the engine took the client's load up leaves it pending",
         {ask(kError), decline()}, Stage::asked},
        {"a stay once the client's load started leaves it pending",
         {ask(kError), decide(kError, Verdict::go_on), start(), decline()}, Stage::started},
        {"replaced by another load of the client's",
         {ask(kPanel), decide(kPanel, Verdict::go_on), ask(kError), decide(kError, Verdict::go_on), start(),
          commit(true)},
         Stage::none},
        {"the replaced load's failure comes late",
         {ask(kPanel), decide(kPanel, Verdict::go_on), start(), ask(kError), fail(kPanel),
          decide(kError, Verdict::go_on), fail(kPanel)},
         Stage::decided},
        {"ended with its web process", {ask(kPanel), decide(kPanel, Verdict::go_on), end()}, Stage::none},
        {"an earlier load commits after the client's was asked",
         {ask(kError), commit(false), decide(kError, Verdict::go_on), start(), commit(true)}, Stage::none},
        {"an earlier load commits after the client's was decided",
         {ask(kError), decide(kError, Verdict::go_on), commit(false), start(), commit(true)}, Stage::none},
        // Once the client's load has started the engine's next commit is
        // taken as its own: the engine does not tell whose commit it is.
        {"an earlier load's commit after the client's started counts as the client's",
         {ask(kError), decide(kError, Verdict::go_on), start(), commit(true)}, Stage::none},
        {"an earlier load fails after the client's was asked",
         {ask(kError), fail(kError), decide(kError, Verdict::go_on)}, Stage::decided},
        {"the page's navigation before the engine took the client's up is refused",
         {ask(kError), decide(kPageOwn, Verdict::refuse), decide(kError, Verdict::go_on)}, Stage::decided},
        {"the page's navigation once decided ends the page and begins afresh",
         {ask(kError), decide(kError, Verdict::go_on), decide(kPageOwn, Verdict::refuse_renew)}, Stage::decided},
        {"the page's navigation once started ends the page and begins afresh",
         {ask(kError), decide(kError, Verdict::go_on), start(), decide(kPageOwn, Verdict::refuse_renew)},
         Stage::started},
        {"a redirect before the engine took the client's load up is the page's",
         {ask(kPanel), decide_redirect(kPanel, Verdict::refuse)}, Stage::asked},
        {"cut short by the page it replaces: still to come",
         {ask(kError), decide(kError, Verdict::go_on), start(), fail_cut_short(kError),
          decide(kPageOwn, Verdict::refuse_renew)},
         Stage::decided},
        {"a failure of another address is the earlier page's",
         {ask(kError), decide(kError, Verdict::go_on), start(), fail(kPageOwn), commit(true)}, Stage::none},
        {"a failure at the client's last address once it ended is a page's own",
         {ask(kPanel), decide(kPanel, Verdict::go_on), start(), commit(true), decide(kPanel, Verdict::go_on),
          fail_cut_short(kPanel), decide(kPageOwn, Verdict::go_on)},
         Stage::none},
    };
    // A fresh ClientLoad per case, so no stage carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientLoad load;
        for (const Step& step : c.steps) run(load, step);
        // none means the load has concluded or there was nothing to follow.
        EXPECT_EQ(load.stage(), c.after);
    }
}

TEST(ClientLoad, TellsTheClientsNavigationOnce) {
    ClientLoad load;
    // With nothing asked, take matches nothing.
    EXPECT_FALSE(load.take(""));
    load.ask(kPanel, kPanelAsWritten);
    EXPECT_FALSE(load.take(kPageOwn));
    // take matches only the engine's spelling given to ask, and only once: the next line's kPanel
    // no longer matches.
    EXPECT_TRUE(load.take(kPanelAsWritten));
    EXPECT_FALSE(load.take(kPanel));
    EXPECT_FALSE(load.is_decided_navigation(kPanel, false));
    load.decide(kPanel, false);
    // After decide on kPanel, is_decided_navigation matches the as-written spelling, but not as a
    // redirect and not another address.
    EXPECT_TRUE(load.is_decided_navigation(kPanelAsWritten, false));
    EXPECT_FALSE(load.is_decided_navigation(kPanel, true));
    EXPECT_FALSE(load.is_decided_navigation(kPageOwn, false));
    // first_refusal is true once and then false.
    EXPECT_TRUE(load.first_refusal());
    EXPECT_FALSE(load.first_refusal());
    // ask_again leaves first_refusal spent but lets take match again, here on kPanel.
    load.ask_again(kPanelAsWritten);
    EXPECT_FALSE(load.first_refusal());
    EXPECT_TRUE(load.take(kPanel));
    load.ask(kError, kError);
    // A new ask makes first_refusal true again.
    EXPECT_TRUE(load.first_refusal());
}

}  // namespace
}  // namespace mv::shell
