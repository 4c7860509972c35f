/* Interface queries by name: whether an interface is usable for discovery,
 * and its hardware address, IPv4 address, broadcast address and netmask. */
#include "fhost-internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

/* Reads the state of one network interface by putting its name into an ifreq and sending ioctls
   through a short-lived datagram socket. FHOSTIfaceInit resets gulDNS and lets FHOSTIfaceInitMac
   fill the slots; that function calls back here, first FHOSTIfaceGetActive and then
   FHOSTIfaceGetNetSetting, for each candidate. FHOSTIfaceDump runs the same listing and logs it.
   Addresses are held as network-order words throughout. */
#define FHOST_SOURCE "iface.c"

/* All ones means no DNS server has been found yet. FHOSTIfaceInitMac stores a server only while
   this value stands, so the first one found is kept. */
uint32_t gulDNS = 0xffffffffu;

static void RequestFor(struct ifreq* req, FHOSTNETIF const* netif)
{
    memset(req, 0, sizeof *req);
    /* ifr_name holds 15 characters and its terminator. */
    snprintf(req->ifr_name, sizeof req->ifr_name, "%.*s", (int)sizeof req->ifr_name - 1, netif->szName);
}

int FHOSTIfaceGetActive(FHOSTLOG* log, FHOSTNETIF* netif)
{
    if (FHCHECK_FAILS(log, ((void*)0) != netif))
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FHLOG(log, FHOST_LOG_ERR, "Open socket error:(%d)\n", errno);
        return -1;
    }
    struct ifreq req;
    RequestFor(&req, netif);
    int ret = ioctl(fd, SIOCGIFFLAGS, &req);
    /* errno is saved because close may overwrite it before the message is logged. */
    int err = errno;
    close(fd);
    if (ret < 0) {
        FHLOG(log, FHOST_LOG_ERR, "ioctl(SIOCGIFFLAGS) error:(%d)\n", err);
        return -1;
    }
    /* Loopback and point-to-point are in the mask so that they must be clear: up, running and
       broadcast passes, while up, running and loopback gives -1. A failed query also gives -1, so
       callers cannot tell the two apart. */
    short const asked = IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_RUNNING;
    return (req.ifr_flags & asked) == (IFF_UP | IFF_RUNNING) ? 0 : -1;
}

static int AskAddress(FHOSTLOG* log, int fd, FHOSTNETIF const* netif, unsigned long request, char const* what,
                      uint32_t* out)
{
    struct ifreq req;
    RequestFor(&req, netif);
    if (ioctl(fd, request, &req) < 0) {
        FHLOG(log, FHOST_LOG_ERR, "ioctl %s %s error:(%d)\n", what, netif->szName, errno);
        return -1;
    }
    struct sockaddr_in sin;
    /* The three requests return a sockaddr in the same union, so ifr_addr serves for address,
       broadcast and netmask alike. */
    memcpy(&sin, &req.ifr_addr, sizeof sin);
    *out = sin.sin_addr.s_addr;
    return 0;
}

int FHOSTIfaceGetNetSetting(FHOSTLOG* log, FHOSTNETIF* netif)
{
    if (FHCHECK_FAILS(log, ((void*)0) != netif))
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FHLOG(log, FHOST_LOG_ERR, "Open socket error:(%d)\n", errno);
        return -1;
    }
    struct ifreq req;
    RequestFor(&req, netif);
    /* The hardware address; an interface without one keeps what it had. */
    if (ioctl(fd, SIOCGIFHWADDR, &req) == 0)
        memcpy(netif->rgMac, req.ifr_hwaddr.sa_data, sizeof netif->rgMac);
    int ret = 0;
    /* The chain stops at the first failure, leaving the later members as they were; the socket is
       closed on either path. */
    if (AskAddress(log, fd, netif, SIOCGIFADDR, "SIOCGIFADDR", &netif->ulIP) < 0 ||
        AskAddress(log, fd, netif, SIOCGIFBRDADDR, "SIOCGIFBRDADDR", &netif->ulBroadCast) < 0 ||
        AskAddress(log, fd, netif, SIOCGIFNETMASK, "SIOCGIFNETMASK", &netif->ulMask) < 0)
        ret = -1;
    close(fd);
    return ret;
}

int FHOSTIfaceInit(FHOSTLOG* log, FHOSTNETIF* slots, int numNetIf)
{
    gulDNS = 0xffffffffu;
    return FHOSTIfaceInitMac(log, slots, numNetIf);
}

/* The text lives in buf, so the single buffer in FHOSTIfaceDump allows one address per log call. */
static char const* AddrText(uint32_t addr, char* buf, size_t size)
{
    struct in_addr in = {addr};
    return inet_ntop(AF_INET, &in, buf, (socklen_t)size);
}

int FHOSTIfaceDump(FHOSTLOG* log)
{
    FHOSTNETIF slots[FHOST_IFACE_MAX];
    memset(slots, 0, sizeof slots);
    int n = FHOSTIfaceInit(log, slots, FHOST_IFACE_MAX);
    if (n < 0) {
        FHLOG(log, FHOST_LOG_ERR, "fail to enum IP\n");
        return -1;
    }
    char a[INET_ADDRSTRLEN];
    FHOSTLog(log, FHOST_LOG_ERR, "Global DNS:\t%s\n", AddrText(gulDNS, a, sizeof a));
    for (int i = 0; i < n; ++i) {
        FHOSTNETIF const* f = &slots[i];
        FHOSTLog(log, FHOST_LOG_ERR, "[%s]\n", f->szName);
        FHOSTLog(log, FHOST_LOG_ERR, "Mac Address:\t%02X:%02X:%02X:%02X:%02X:%02X\n", f->rgMac[0], f->rgMac[1],
                 f->rgMac[2], f->rgMac[3], f->rgMac[4], f->rgMac[5]);
        FHOSTLog(log, FHOST_LOG_ERR, "IP:\t%s\n", AddrText(f->ulIP, a, sizeof a));
        FHOSTLog(log, FHOST_LOG_ERR, "Mask:\t%s\n", AddrText(f->ulMask, a, sizeof a));
        FHOSTLog(log, FHOST_LOG_ERR, "ulBroadCast:\t%s\n", AddrText(f->ulBroadCast, a, sizeof a));
        FHOSTLog(log, FHOST_LOG_ERR, "ulGateway:\t%s\n", AddrText(f->ulGateway, a, sizeof a));
        FHOSTLog(log, FHOST_LOG_ERR, "DNS:\t%s\n", AddrText(f->ulDNS, a, sizeof a));
        FHOSTLog(log, FHOST_LOG_ERR, "DHCP:\t%s\n", f->blNoDHCP == 0 ? "YES" : "NO");
        FHOSTLog(log, FHOST_LOG_ERR, "Active:\t%s\n", f->blActive ? "YES" : "NO");
    }
    return 0;
}
