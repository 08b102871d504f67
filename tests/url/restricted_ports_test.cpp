// The ports the web view refuses to load pages from.
#include <gtest/gtest.h>

#include "server_probe/restricted_ports.hpp"

namespace {

using mv::probe::is_restricted_port;

TEST(RestrictedPorts, MatchTheWebViewsList) {
    struct Case {
        std::uint16_t port;
        bool restricted;
    };
    const Case cases[] = {
        {0, true},     {1, true},     {2, false},    {7, true},     {21, true},    {22, true},
        {25, true},    {53, true},    {79, true},    {80, false},   {110, true},   {143, true},
        {161, true},   {443, false},  {587, true},   {993, true},   {1719, true},  {2049, true},
        {4190, true},  {5060, true},  {5061, true},  {6000, true},  {6001, false}, {6566, true},
        {6664, false}, {6665, true},  {6669, true},  {6670, false}, {6679, true},  {6697, true},
        {8080, false}, {8443, false}, {10079, false}, {10080, true}, {10081, false}, {65535, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_restricted_port(c.port), c.restricted) << c.port;

    int count = 0;
    for (int port = 0; port <= 65535; ++port) count += is_restricted_port(static_cast<std::uint16_t>(port));
    EXPECT_EQ(count, 83);
}

}  // namespace
