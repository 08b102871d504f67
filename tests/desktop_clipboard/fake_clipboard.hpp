#pragma once
// A system clipboard for tests: reads answer what the test set, writes are
// recorded and answer the queued results (placed once the queue is empty).
#include <deque>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"

namespace mv::testing {

class FakeClipboard : public platform::SystemClipboard {
public:
    platform::ClipboardFileList offered;
    std::deque<Result<platform::ClipboardWrite>> write_results;
    std::vector<std::vector<std::string>> writes;  // every attempt, in order

    platform::ClipboardFileList read_files() override { return offered; }

    Result<platform::ClipboardWrite> write_files(const std::vector<std::string>& paths) override {
        writes.push_back(paths);
        if (write_results.empty()) return platform::ClipboardWrite::Placed;
        Result<platform::ClipboardWrite> result = write_results.front();
        write_results.pop_front();
        return result;
    }
};

}  // namespace mv::testing
