// Address parsing against Python's ipaddress module as the reference, and the
// private-range tests.
#include "io_net.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/io_peers.h"
#include "test_paths.h"

namespace {

using qor::Net;

// `address` is what the reference parses (null: the text is malformed around
// the address, so it must be refused whatever the address); `port` is the
// port the text carries (-1 none).
struct Case {
    const char* text;
    const char* address;
    int port;
};

const Case kIPv4Cases[] = {
    {"10.1.2.3", "10.1.2.3", -1},
    {"10.1.2.3:8080", "10.1.2.3", 8080},
    {"0.0.0.0:0", "0.0.0.0", 0},
    {"255.255.255.255:65535", "255.255.255.255", 65535},
    {"10.1.2.3:", nullptr, -1},
    {"10.1.2.3:65536", nullptr, -1},
    {"10.1.2.3:80x", nullptr, -1},
    {"10.1.2.3:-1", nullptr, -1},
    {"10.1.2.300", "10.1.2.300", -1},
    {"10.1.2", "10.1.2", -1},
    {"10.1.2.3.4", "10.1.2.3.4", -1},
    {"010.1.2.3", "010.1.2.3", -1},
    {"1.2.3.04", "1.2.3.04", -1},
    {"1..2.3", "1..2.3", -1},
    {" 1.2.3.4", " 1.2.3.4", -1},
    {"1.2.3.4 ", "1.2.3.4 ", -1},
    {"+1.2.3.4", "+1.2.3.4", -1},
    {"1.2.3.4/8", "1.2.3.4/8", -1},
    {"0x1.2.3.4", "0x1.2.3.4", -1},
    {"", "", -1},
    {"::1", "::1", -1},
};

const Case kIPv6Cases[] = {
    {"::1", "::1", -1},
    {"[fe80::1]:443", "fe80::1", 443},
    {"[fe80::1]", "fe80::1", -1},
    {"[::1]:0", "::1", 0},
    {"[::1]:", nullptr, -1},
    {"[::1]:65536", nullptr, -1},
    {"[::1]x", nullptr, -1},
    {"[::1", nullptr, -1},
    {"::1]", nullptr, -1},
    {"::ffff:192.168.1.1", "::ffff:192.168.1.1", -1},
    {"[::ffff:192.168.1.1]:8080", "::ffff:192.168.1.1", 8080},
    {"::1.2.3.4", "::1.2.3.4", -1},
    {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", -1},
    {"1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", -1},
    {"1:2:3:4:5:6::1.2.3.4", "1:2:3:4:5:6::1.2.3.4", -1},
    {"::1.2.3.04", "::1.2.3.04", -1},
    {"::1.2.3", "::1.2.3", -1},
    {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", -1},
    {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::", -1},
    {"::2:3:4:5:6:7:8", "::2:3:4:5:6:7:8", -1},
    {"1::2:3:4:5:6:7:8", "1::2:3:4:5:6:7:8", -1},
    {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9", -1},
    {"1:2:3:4:5:6:7", "1:2:3:4:5:6:7", -1},
    {"FFFF:abcd::", "FFFF:abcd::", -1},
    {"fd12::", "fd12::", -1},
    {"12345::1", "12345::1", -1},
    {"::00001", "::00001", -1},
    {"0000::1", "0000::1", -1},
    {"1:::2", "1:::2", -1},
    {"1::2::3", "1::2::3", -1},
    {":1::", ":1::", -1},
    {"1::2:", "1::2:", -1},
    {":", ":", -1},
    {"g::1", "g::1", -1},
    {"fe80::1%eth0", "fe80::1%eth0", -1},
    {"0:0:0:0:0:0:0:0", "0:0:0:0:0:0:0:0", -1},
    {"1.2.3.4", "1.2.3.4", -1},
    {"", "", -1},
};

// Texts where this parser deliberately differs from the reference.
bool Deviates(const std::string& address) {
    // The unspecified address is never a peer; zone indexes ("%eth0") name
    // an interface of this host and never come with a server's address.
    return address == "::" || address.find('%') != std::string::npos;
}

// Asks python3 for each address: "-" when it refuses, else the values.
std::vector<std::string> Reference(const char* cls, const std::vector<std::string>& addresses) {
    iotest::TempDir dir;
    std::string input = dir.file("in.txt");
    FILE* f = fopen(input.c_str(), "w");
    for (const std::string& a : addresses) {
        fprintf(f, "%s\n", a.c_str());
    }
    fclose(f);
    std::string script =
        "import ipaddress,sys\n"
        "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
        "    try:\n"
        "        a = ipaddress." +
        std::string(cls) +
        "(line)\n"
        "        p = a.packed\n"
        "        if len(p) == 4: print(' '.join(str(b) for b in p))\n"
        "        else: print(' '.join(str(p[i]*256+p[i+1]) for i in range(0, 16, 2)))\n"
        "    except ValueError:\n"
        "        print('-')\n";
    std::string script_path = dir.file("ref.py");
    f = fopen(script_path.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string out = iotest::Capture(std::string(::loftra_test::Python()) + " " + script_path + " " + input);
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

template <size_t N, typename Parse>
void CheckAgainstReference(const char* cls, const Case (&cases)[N], int parts, Parse parse) {
    std::vector<std::string> addresses;
    for (const Case& c : cases) {
        addresses.push_back(c.address != nullptr ? c.address : "");
    }
    std::vector<std::string> reference = Reference(cls, addresses);
    ASSERT_EQ(addresses.size(), reference.size()) << "python3 reference failed";
    for (size_t i = 0; i < N; ++i) {
        const Case& c = cases[i];
        bool expect_ok = c.address != nullptr && reference[i] != "-" && !Deviates(c.address);
        unsigned values[8] = {};
        int port = -2;
        int r = parse(c.text, values, &port);
        EXPECT_EQ(expect_ok ? 0 : -1, r) << "text '" << c.text << "'";
        if (r == 0 && expect_ok) {
            std::string got;
            for (int k = 0; k < parts; ++k) {
                got += (k ? " " : "") + std::to_string(values[k]);
            }
            EXPECT_EQ(reference[i], got) << "text '" << c.text << "'";
            EXPECT_EQ(c.port, port) << "text '" << c.text << "'";
        }
    }
}

TEST(NetTest, IPv4AgreesWithPythonIpaddress) {
    CheckAgainstReference("IPv4Address", kIPv4Cases, 4,
                          [](const char* t, unsigned* v, int* p) { return Net::ParseIPv4(t, v, p); });
}

TEST(NetTest, IPv6AgreesWithPythonIpaddress) {
    CheckAgainstReference("IPv6Address", kIPv6Cases, 8,
                          [](const char* t, unsigned* v, int* p) { return Net::ParseIPv6(t, v, p); });
}

TEST(NetTest, LoneDoubleColonIsRefused) {
    unsigned groups[8];
    int port;
    EXPECT_EQ(-1, Net::ParseIPv6("::", groups, &port));
    EXPECT_EQ(-1, Net::ParseIPv6("[::]:80", groups, &port));
    EXPECT_FALSE(Net::IsIPv6(nullptr));
    EXPECT_FALSE(Net::IsIPv4(nullptr));
    EXPECT_FALSE(Net::IsIPv6(std::string(200, '1').c_str()));
}

TEST(NetTest, PrivateRanges) {
    struct V4 {
        const char* text;
        bool local;
    } v4[] = {
        {"10.0.0.1", true},       {"9.255.255.255", false}, {"172.16.0.0", true},
        {"172.31.255.255", true}, {"172.32.0.1", false},    {"172.15.255.255", false},
        {"192.168.0.1", true},    {"192.169.0.1", false},   {"127.0.0.1", false},
    };
    for (const V4& c : v4) {
        unsigned octets[4];
        int port;
        ASSERT_EQ(0, Net::ParseIPv4(c.text, octets, &port)) << c.text;
        EXPECT_EQ(c.local, Net::IsLocalAddressv4(octets)) << c.text;
    }
    struct V6 {
        const char* text;
        bool local;
    } v6[] = {
        {"fd12::", true}, {"fc00::1", true}, {"fe80::1", false}, {"::1", false}, {"fbff::1", false},
    };
    for (const V6& c : v6) {
        unsigned groups[8];
        int port;
        ASSERT_EQ(0, Net::ParseIPv6(c.text, groups, &port)) << c.text;
        EXPECT_EQ(c.local, Net::IsLocalAddressv6(groups)) << c.text;
    }
}

}  // namespace
