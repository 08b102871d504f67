#pragma once
// A shell without windows on screen: it records every request, keeps a
// registry of labels, and runs posted closures when the test pumps them.
// Its UI thread is the thread that made it (the test's), as the real shell's
// is the thread that runs its loop: a page's address is known there only.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace mv::test {

class FakeShell : public shell::Shell {
public:
    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

    Status post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        if (stopped) return fail("the event loop is not running");
        posted_.push_back(std::move(fn));
        return {};
    }

    std::vector<std::string> window_labels() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> labels;
        for (const auto& [label, spec] : windows_) labels.push_back(label);
        return labels;
    }

    bool has_window(std::string_view label) const override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }

    std::optional<std::string> page_url(std::string_view label) const override {
        if (!on_ui_thread()) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto it = windows_.find(std::string(label));
        if (it == windows_.end()) return std::nullopt;
        return it->second.url;
    }

    Status build_window(shell::WindowSpec spec) override {
        std::lock_guard lock(mutex_);
        if (stopped) return fail("the event loop is not running");
        if (windows_.contains(spec.label)) {
            return fail("a webview with label `" + spec.label + "` already exists");
        }
        log_.push_back("build " + spec.label + " " + spec.url);
        windows_.emplace(spec.label, spec);
        return {};
    }

    Status navigate(std::string_view label, std::string url) override {
        return record("navigate " + std::string(label) + " " + url, label, [this, label, url] {
            windows_[std::string(label)].url = url;
        });
    }

    Status focus(std::string_view label) override {
        return record("focus " + std::string(label), label, [] {});
    }

    // Like the real shell, a close takes effect only when the loop runs it.
    Status close(std::string_view label) override {
        std::lock_guard lock(mutex_);
        if (stopped) return fail("the event loop is not running");
        log_.push_back("close " + std::string(label));
        posted_.push_back([this, name = std::string(label)] {
            std::lock_guard inner(mutex_);
            windows_.erase(name);
        });
        return {};
    }

    Status clear_browsing_data() override {
        {
            std::lock_guard lock(mutex_);
            if (clear_fails) return fail("clearing refused");
            log_.push_back("clear");
        }
        if (auto hook = std::exchange(on_clear, nullptr)) hook();
        return {};
    }

    std::string local_page_url(std::string_view page) const override {
        return "mirovane://localhost/" + std::string(page);
    }

    // Test side.
    void add_window(const std::string& label, const std::string& url = "about:blank") {
        std::lock_guard lock(mutex_);
        shell::WindowSpec spec;
        spec.label = label;
        spec.url = url;
        windows_.emplace(label, spec);
    }
    std::optional<shell::WindowSpec> window(const std::string& label) const {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    void clear_log() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }
    // Runs what has been posted so far, in order.
    void pump() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(posted_);
        }
        for (auto& fn : batch) fn();
    }

    bool stopped = false;
    bool clear_fails = false;
    // Runs once, on the clearing thread, after the next clearing: what the
    // person does meanwhile.
    std::function<void()> on_clear;

private:
    Status record(std::string entry, std::string_view label, std::function<void()> apply) {
        std::lock_guard lock(mutex_);
        if (stopped) return fail("the event loop is not running");
        if (!windows_.contains(std::string(label))) {
            return fail("no webview with label `" + std::string(label) + "`");
        }
        log_.push_back(std::move(entry));
        apply();
        return {};
    }

    const std::thread::id ui_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::map<std::string, shell::WindowSpec> windows_;
    std::vector<std::string> log_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace mv::test
