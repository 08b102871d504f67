// Runs the real discover_servers command (the limited broadcast to port
// 21119) and checks its answer against the announcer that
// run_in_private_network.sh starts. Refuses to run unless the network
// namespace holds nothing but loopback, so no broadcast can leave it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/command_table.hpp"
#include "discovery/routes.hpp"

namespace {

// Interfaces of the current network namespace (/proc/net/dev follows it).
bool only_loopback() {
    std::ifstream dev("/proc/net/dev");
    std::string line;
    int lines = 0;
    bool other = false;
    while (std::getline(dev, line)) {
        if (++lines <= 2) continue;  // two header lines
        std::string name = line.substr(0, line.find(':'));
        name.erase(0, name.find_first_not_of(' '));
        if (name != "lo") other = true;
    }
    return lines > 2 && !other;
}

class CapturingResponder : public mv::shell::Responder {
public:
    void answer(const mv::Answer& a) override { answer_ = a; }
    mv::Answer answer_ = mv::fail("no answer");
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s EXPECTED_JSON\n", argv[0]);
        return 2;
    }
    if (!only_loopback()) {
        std::fprintf(stderr, "refusing to broadcast: this network namespace has more than loopback\n");
        return 3;
    }
    mv::CommandTable table;
    mv::add_discovery_routes(table);
    const mv::CommandRoute* route = table.find("discover_servers");
    if (!route || route->kind != mv::CommandKind::Blocking) {
        std::fprintf(stderr, "discover_servers does not run off the UI thread\n");
        return 1;
    }
    mv::shell::CommandCall call{"main", "discover_servers", mv::Json{{"ignored", 1}},
                                std::make_shared<CapturingResponder>()};
    mv::Answer answer = route->run(call);
    if (!answer) {
        std::fprintf(stderr, "discover_servers failed: %s\n", answer.error().c_str());
        return 1;
    }
    const std::string got = mv::dump_compact(*answer);
    if (got != argv[1]) {
        std::fprintf(stderr, "discover_servers answered\n  %s\nexpected\n  %s\n", got.c_str(), argv[1]);
        return 1;
    }
    std::printf("discover_servers answered %s\n", got.c_str());
    return 0;
}
