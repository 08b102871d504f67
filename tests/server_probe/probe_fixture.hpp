/*
 * Gives probe tests their outside parties and files. FakePanel writes its route script into the
 * folder and FakeProxy writes an empty log there; each then starts a PythonFake child that reports
 * its port, and the test reads back what the child logged. FakePanel's log holds one JSON object
 * per line, and requests() turns those lines into LoggedRequest values in order. TestCertificates
 * runs one openssl shell chain that builds a CA, two CA-signed certificates and a self-signed one.
 * Its made flag must be checked before any of its paths are used.
 */
#pragma once
// A temporary folder, the scripted panel and proxy fakes, and certificates
// made with openssl at test time. Everything listens on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "server_probe/python_fake.hpp"
#include "support/json.hpp"

namespace mv::test {

using mv::testing::TempFolder;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file; writing an empty string is how a test resets a log between
// phases.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One logged request of the fake panel.
struct LoggedRequest {
    std::string line;
    std::vector<std::pair<std::string, std::string>> headers;
    // Returns the first header whose name matches exactly, case included. Otherwise it returns the
    // marker "<absent>", so tests compare strings instead of checking an optional.
    std::string header(const std::string& name) const {
        for (auto& [n, v] : headers)
            if (n == name) return v;
        return "<absent>";
    }
};

// The scripted panel: routes maps a path to a response (see fake_panel.py).
class FakePanel {
public:
    // The routes are wrapped as {"routes": ...} and written to <name>.json. The script path and
    // log path become the first two arguments, followed by any TLS flags. Distinct names keep two
    // panels in one folder from sharing files.
    FakePanel(const TempFolder& folder, const Json& routes, const std::string& name = "panel",
              std::vector<std::string> tls_args = {})
        : log_(folder.path() / (name + ".log")) {
        const auto script = folder.path() / (name + ".json");
        write_file(script, Json{{"routes", routes}}.dump());
        std::vector<std::string> args{script.string(), log_.string()};
        args.insert(args.end(), tls_args.begin(), tls_args.end());
        fake_ = std::make_unique<PythonFake>("tests/server_probe/fake_panel.py", args);
    }
    bool running() const { return fake_->running(); }
    int port() const { return fake_->port(); }
    std::string address(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port());
    }
    // Re-reads the log on each call. Each line must be a JSON object with "line" and "headers",
    // where headers is a list of [name, value] pairs kept in logged order.
    std::vector<LoggedRequest> requests() const {
        std::vector<LoggedRequest> out;
        std::istringstream lines(read_file(log_));
        for (std::string line; std::getline(lines, line);) {
            Json entry = Json::parse(line);
            LoggedRequest request{entry["line"], {}};
            for (auto& h : entry["headers"]) request.headers.emplace_back(h[0], h[1]);
            out.push_back(request);
        }
        return out;
    }

private:
    std::filesystem::path log_;
    std::unique_ptr<PythonFake> fake_;
};

class FakeProxy {
public:
    // The log exists and is empty before the child starts, so tests can compare log() with "" to
    // show the proxy saw no traffic.
    explicit FakeProxy(const TempFolder& folder) : log_(folder.path() / "proxy.log") {
        write_file(log_, "");
        fake_ = std::make_unique<PythonFake>("tests/server_probe/fake_proxy.py", std::vector<std::string>{log_.string()});
    }
    bool running() const { return fake_->running(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(fake_->port()); }
    std::string log() const { return read_file(log_); }

private:
    std::filesystem::path log_;
    std::unique_ptr<PythonFake> fake_;
};

// A private certificate authority and a server certificate it signed for
// 127.0.0.1, plus a self-signed certificate, all made by openssl.
struct TestCertificates {
    std::filesystem::path ca_cert, server_cert, server_key, self_signed_cert, self_signed_key;
    std::filesystem::path other_host_cert, other_host_key;  // signed by the CA for 127.0.0.2 only
    // True only when the whole openssl chain exits with status 0, which it cannot do if openssl is
    // missing. The paths are set either way but may not exist.
    bool made = false;

    explicit TestCertificates(const TempFolder& folder) {
        const auto dir = folder.path();
        ca_cert = dir / "ca.pem";
        server_cert = dir / "server.pem";
        server_key = dir / "server.key";
        self_signed_cert = dir / "self.pem";
        self_signed_key = dir / "self.key";
        other_host_cert = dir / "other.pem";
        other_host_key = dir / "other.key";
        const std::string d = dir.string();
        auto signed_for = [&](const std::string& name, const std::string& ip) {
            return "openssl req -newkey rsa:2048 -nodes -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
                   ".csr -subj /CN=" + ip + " && printf 'subjectAltName=IP:" + ip + "\\n' > " + d + "/" + name +
                   ".ext && openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -days 2 -extfile " + d + "/" + name + ".ext -out " + d + "/" + name +
                   ".pem";
        };
        // The CA comes first because both signed certificates need ca.pem and ca.key. Joining the
        // steps with && stops the chain at the first failure, and all output is discarded.
        const std::string commands =
            "(openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -days 2 -subj /CN=MirovaneTestCA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign && " +
            signed_for("server", "127.0.0.1") + " && " + signed_for("other", "127.0.0.2") +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/self.key -out " + d +
            "/self.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1) >/dev/null 2>&1";
        made = std::system(commands.c_str()) == 0;
    }
};

}  // namespace mv::test
