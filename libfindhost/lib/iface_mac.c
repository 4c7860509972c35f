/* The interface listing: up to numNetIf active wired or wireless interfaces
 * with an IPv4 address, each with its hardware and IPv4 addresses, default
 * router and DNS server.
 *
 * Linux has no network configuration store: the list comes from getifaddrs,
 * "wired or wireless" is an Ethernet-type hardware address (Wi-Fi and veth
 * included), the router from /proc/net/route, the DNS server from
 * /etc/resolv.conf, and "configured by DHCP" from the address's lifetime (a
 * leased address is not permanent; netlink reports which). */
#include "fhost-internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#define FHOST_SOURCE "iface_mac.c"

static int IsEthernetType(char const* name)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct ifreq req;
    memset(&req, 0, sizeof req);
    snprintf(req.ifr_name, sizeof req.ifr_name, "%.*s", (int)sizeof req.ifr_name - 1, name);
    int ok = ioctl(fd, SIOCGIFHWADDR, &req) == 0 && req.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    close(fd);
    return ok;
}

/* The router of the interface's default route, 0 when none. */
static uint32_t DefaultGateway(char const* name)
{
    /* The calling thread's namespace: /proc/net follows the main thread's. */
    FILE* f = fopen("/proc/thread-self/net/route", "re");
    if (f == NULL)
        f = fopen("/proc/net/route", "re");
    if (f == NULL)
        return 0;
    char line[256];
    uint32_t gw = 0;
    while (gw == 0 && fgets(line, sizeof line, f) != NULL) {
        char ifname[64];
        unsigned long dest, gate, flags;
        /* Addresses are printed as the in-memory value of the network-order word. */
        if (sscanf(line, "%63s %lx %lx %lx", ifname, &dest, &gate, &flags) == 4 && strcmp(ifname, name) == 0 &&
            dest == 0 && (flags & 0x2 /* RTF_GATEWAY */))
            gw = (uint32_t)gate;
    }
    fclose(f);
    return gw;
}

/* The first IPv4 name server the resolver is configured with, 0 when none. */
static uint32_t FirstDNS(void)
{
    FILE* f = fopen("/etc/resolv.conf", "re");
    if (f == NULL)
        return 0;
    char line[512];
    uint32_t dns = 0;
    while (dns == 0 && fgets(line, sizeof line, f) != NULL) {
        char addr[64];
        struct in_addr in;
        if (sscanf(line, " nameserver %63s", addr) == 1 && inet_pton(AF_INET, addr, &in) == 1)
            dns = in.s_addr;
    }
    fclose(f);
    return dns;
}

/* 1 when the IPv4 address ip of interface index is permanent (configured by
 * hand), 0 when it is leased; 1 when netlink cannot tell. */
static int AddressIsStatic(unsigned index, uint32_t ip)
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return 1;
    struct {
        struct nlmsghdr nh;
        struct ifaddrmsg ifa;
    } req;
    memset(&req, 0, sizeof req);
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof req.ifa);
    req.nh.nlmsg_type = RTM_GETADDR;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.ifa.ifa_family = AF_INET;
    int result = 1;
    if (send(fd, &req, req.nh.nlmsg_len, 0) < 0) {
        close(fd);
        return 1;
    }
    char buf[16384];
    for (int done = 0; !done;) {
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            break;
        int left = (int)got;
        for (struct nlmsghdr* nh = (struct nlmsghdr*)buf;
             left >= (int)sizeof *nh && nh->nlmsg_len >= sizeof *nh && nh->nlmsg_len <= (unsigned)left;
             left -= (int)NLMSG_ALIGN(nh->nlmsg_len), nh = (struct nlmsghdr*)((char*)nh + NLMSG_ALIGN(nh->nlmsg_len))) {
            if (nh->nlmsg_type == NLMSG_DONE || nh->nlmsg_type == NLMSG_ERROR) {
                done = 1;
                break;
            }
            if (nh->nlmsg_type != RTM_NEWADDR)
                continue;
            struct ifaddrmsg* ifa = NLMSG_DATA(nh);
            if (ifa->ifa_index != index)
                continue;
            uint32_t flags = ifa->ifa_flags;
            uint32_t addr = 0;
            int len = (int)IFA_PAYLOAD(nh);
            for (struct rtattr* rta = IFA_RTA(ifa); RTA_OK(rta, len); rta = RTA_NEXT(rta, len)) {
                if (rta->rta_type == IFA_LOCAL && RTA_PAYLOAD(rta) == 4)
                    memcpy(&addr, RTA_DATA(rta), 4);
                else if (rta->rta_type == IFA_ADDRESS && RTA_PAYLOAD(rta) == 4 && addr == 0)
                    memcpy(&addr, RTA_DATA(rta), 4);
                else if (rta->rta_type == IFA_FLAGS && RTA_PAYLOAD(rta) == 4)
                    memcpy(&flags, RTA_DATA(rta), 4);
            }
            if (addr == ip)
                result = (flags & IFA_F_PERMANENT) ? 1 : 0;
        }
    }
    close(fd);
    return result;
}

int FHOSTIfaceInitMac(FHOSTLOG* log, FHOSTNETIF* slots, int numNetIf)
{
    if (FHCHECK_FAILS(log, 0 < numNetIf) || FHCHECK_FAILS(log, FHOST_IFACE_MAX >= numNetIf) ||
        FHCHECK_FAILS(log, ((void*)0) != slots))
        return -1;
    struct ifaddrs* list = NULL;
    if (getifaddrs(&list) < 0) {
        FHLOG(log, FHOST_LOG_ERR, "getifaddrs error:(%d)\n", errno);
        return -1;
    }
    int seen = 0;
    for (struct ifaddrs* a = list; a != NULL; a = a->ifa_next)
        if (a->ifa_addr != NULL && a->ifa_addr->sa_family == AF_INET)
            ++seen;
    FHLOG(log, FHOST_LOG_DEBUG, "Number of Interface: %d\n", seen);

    uint32_t dns = FirstDNS();
    int filled = 0;
    for (struct ifaddrs* a = list; a != NULL && filled < numNetIf; a = a->ifa_next) {
        if (a->ifa_addr == NULL || a->ifa_addr->sa_family != AF_INET || !IsEthernetType(a->ifa_name))
            continue;
        /* One slot per interface: a second address of it is not a second interface. */
        int dup = 0;
        for (int i = 0; i < filled; ++i)
            dup |= strcmp(slots[i].szName, a->ifa_name) == 0;
        if (dup)
            continue;
        FHOSTNETIF* slot = &slots[filled];
        memset(slot, 0, sizeof *slot);
        snprintf(slot->szName, sizeof slot->szName, "%.63s", a->ifa_name);
        if (FHOSTIfaceGetActive(log, slot) != 0) {
            FHLOG(log, FHOST_LOG_DEBUG, "%s is not active. numIfActive: %d\n", slot->szName, filled);
            continue;
        }
        FHLOG(log, FHOST_LOG_DEBUG, "%s is active. numIfActive: %d\n", slot->szName, filled);
        slot->blActive = 1;
        slot->ulGateway = DefaultGateway(slot->szName);
        slot->ulDNS = dns;
        if (gulDNS == 0xffffffffu && dns != 0)
            gulDNS = dns;
        if (FHOSTIfaceGetNetSetting(log, slot) != 0) {
            FHLOG(log, FHOST_LOG_ERR, "FHOSTIfaceGetNetSetting error!  numIfActive: %d\n", filled);
            slot->blActive = 0;
            continue;
        }
        slot->blNoDHCP = AddressIsStatic(if_nametoindex(slot->szName), slot->ulIP);
        ++filled;
    }
    freeifaddrs(list);
    return filled;
}
