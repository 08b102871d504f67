// Tests run with no proxy variables: the probe must connect directly unless a
// test hands it proxy settings of its own.
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "server_probe/proxy_settings.hpp"

namespace {

class NoProxyEnvironment : public testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                 "https_proxy", "NO_PROXY", "no_proxy"})
            mv::platform::env_remove(name);
        mv::probe::capture_proxy_settings();
    }
};

[[maybe_unused]] testing::Environment* const no_proxy_environment =
    testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

}  // namespace
