// Local IPv4 addresses, in a network namespace of the test's own: interfaces that are up, not
// loopback, IPv4 only.

#include "platform/KqNetIf.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <arpa/inet.h>

namespace {

std::string Text(uint32_t address)
{
    char buffer[INET_ADDRSTRLEN] = {};
    in_addr a{address};
    inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    return buffer;
}

int Ip(const std::string& arguments)
{
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str());
}

}  // namespace

TEST(LocalIPv4Addresses, UpInterfacesWithoutLoopbackOrIPv6)
{
    // Interfaces are made here: never on the host, only in the namespace the runner made.
    ASSERT_TRUE(kq_test::InOwnNetNamespace()) << "run through tests/support/in-netns.sh";
    ASSERT_EQ(Ip("link add kqa type veth peer name kqb"), 0) << "needs root in a namespace";
    ASSERT_EQ(Ip("addr add 198.18.4.1/15 dev kqa"), 0);
    ASSERT_EQ(Ip("addr add 198.18.4.2/24 dev kqa"), 0);
    ASSERT_EQ(Ip("addr add 2001:db8::1/64 dev kqa nodad"), 0);
    ASSERT_EQ(Ip("addr add 198.18.5.1/24 dev kqb"), 0);  // stays down
    ASSERT_EQ(Ip("addr add 198.18.6.1/32 dev lo"), 0);
    ASSERT_EQ(Ip("link set kqa up"), 0);

    const auto addresses = kq_platform::LocalIPv4Addresses();
    std::vector<std::string> seen;
    for (const auto& item : addresses) {
        seen.push_back(item.interfaceName + " " + Text(item.address) + " " + Text(item.netmask));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"kqa 198.18.4.1 255.254.0.0",
                                              "kqa 198.18.4.2 255.255.255.0"}));
    Ip("link del kqa");
}
