/* The search: one UDP socket on the listening endpoint collects answers for
 * a while, sending the query to the broadcast endpoint on a schedule, one
 * datagram out of each active interface. */
#include "fhost-internal.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Finds hosts on the local network by broadcasting a query and reading what comes back.
   FHOSTUDPServer owns the loop: it binds the listening socket, then on each pass asks
   FHOSTUDPClient for a query if one is due, waits briefly for a datagram, and hands a decoded
   answer to the caller's callbacks. FHOSTUDPClient builds one packet per active interface and
   passes it to FHOSTUDPSend, which opens and closes a socket of its own. The caller's query object
   is shared by all rounds and is modified as the packets are built. */
#define FHOST_SOURCE "udp.c"

#define FHOST_RCVBUF 65536
#define FHOST_WAIT_MS 2000

static int TranslateIP(char const* text, struct in_addr* out)
{
    /* The sizeof operand is not evaluated, so the null pointer is never followed; the extra byte
       holds the terminator added below. */
    char buf[sizeof ((FHOSTCONN*)0)->szIP + 1];
    /* szIP need not be terminated within its 16 bytes: read no further. */
    memcpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    if (strcmp(buf, "255.255.255.255") == 0) {
        out->s_addr = htonl(INADDR_BROADCAST);
        return 0;
    }
    /* Only full dotted-quad text passes: a host name, an empty string or "192.168.1" gives -1. */
    return inet_pton(AF_INET, buf, out) == 1 ? 0 : -1;
}

/* A UDP socket with address reuse on (a failure to set it only logged), or -1. */
static int OpenSocket(FHOSTLOG* log)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FHLOG(log, FHOST_LOG_ERR, "create socket error.\n");
        return -1;
    }
    int on = 1;
    /* The option has to be on before bind, which is why it is set here and not by the caller that
       binds. */
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        FHLOG(log, FHOST_LOG_ERR, "control setsockopt (SO_REUSEADDR)\n");
    return fd;
}

/* Returns the length on success, 0 for an unusable argument and -1 for a later failure, so callers
   compare the result with the length. The socket is never bound and is closed at once: it sends
   from a port the kernel picks, and answers have to reach the server's listening socket instead. */
int FHOSTUDPSend(FHOSTLOG* log, void const* data, int length, FHOSTCONN* destination, FHOSTNETIF* netif,
                 int checkInterface)
{
    if (data == NULL || length < 1 || destination == NULL || netif == NULL) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "data, length, destination, interface", 0);
        return 0;
    }
    /* All zeros and all ones are no usable source address, and both read the same in either byte
       order. The unbound send skips this test because it does not name a source. */
    if (checkInterface && (netif->ulIP == 0 || netif->ulIP == 0xffffffffu)) {
        FHLOG(log, FHOST_LOG_ERR, "fail to init Iface [%s] src addr [%X]\n", netif->szName, netif->ulIP);
        return -1;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(destination->usPort);
    if (TranslateIP(destination->szIP, &to.sin_addr) < 0) {
        FHLOG(log, FHOST_LOG_ERR, "fail to translate IP addr\n");
        return -1;
    }
    int fd = OpenSocket(log);
    if (fd < 0)
        return -1;
    int on = 1;
    /* Linux refuses a broadcast destination with EACCES unless this is set, so after a failure
       here the send itself reports the error. */
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        FHLOG(log, FHOST_LOG_ERR, "control setsockopt (SO_BROADCAST)\n");

    /* The limited broadcast leaves by the routing table's choice unless the
     * datagram names its interface: IP_PKTINFO sends it out of this one, with
     * this interface's address as the source. */
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    struct iovec iov = {(void*)data, (size_t)length};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    /* The union gives the byte buffer the alignment of a cmsghdr, which a plain char array would
       not guarantee. */
    union {
        char buf[CMSG_SPACE(sizeof(struct in_pktinfo))];
        struct cmsghdr align;
    } control;
    /* An index of 0 means either an unbound send or a name the system does not know; both go out
       without control data, by the routing table. */
    unsigned index = checkInterface ? if_nametoindex(netif->szName) : 0;
    if (index != 0) {
        memset(&control, 0, sizeof control);
        msg.msg_control = control.buf;
        /* The length must be set before CMSG_FIRSTHDR, which returns null when the control area is
           too short for a header. */
        msg.msg_controllen = sizeof control.buf;
        struct cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
        struct in_pktinfo info;
        memset(&info, 0, sizeof info);
        info.ipi_ifindex = (int)index;
        /* On sending, ipi_spec_dst is the source address. It is copied without conversion, so ulIP
           must already be in network order. */
        info.ipi_spec_dst.s_addr = netif->ulIP;
        memcpy(CMSG_DATA(cm), &info, sizeof info);
    }
    ssize_t sent = sendmsg(fd, &msg, 0);
    int result = length;
    /* Both sides are signed, so the -1 of a failed call also counts as less than the length. */
    if (sent < length) {
        FHLOG(log, FHOST_LOG_ERR, "sendto error ret=[%d] %d [%s]\n", (int)sent, errno, strerror(errno));
        result = -1;
    }
    close(fd);
    return result;
}

/* Only a return of exactly 1 aborts; without a callback the search cannot be aborted this way. */
static int Aborted(FHOSTCONN const* conn)
{
    return conn->pfnAbort != NULL && conn->pfnAbort() == 1;
}

/* Sends one round of the query. A 0 means the round was completed, not that every datagram left:
   failed sends are only logged. An abort, a missing interface or a packet that cannot be built
   gives -1, which ends the server's loop too. */
int FHOSTUDPClient(FHOSTCONN* send, FHOSTSEND* query)
{
    if (send == NULL)
        return -1;
    FHOSTLOG* log = send->pLog;
    /* The order matters: query is tested for null before its fields are read. */
    if (FHCHECK_FAILS(log, NULL != query) || FHCHECK_FAILS(log, ((void*)0) != query->pnasInfo) ||
        FHCHECK_FAILS(log, 0 < query->nPktID))
        return -1;

    FHOSTNETIF slots[FHOST_IFACE_MAX];
    memset(slots, 0, sizeof slots);
    int count = FHOSTIfaceInit(log, slots, FHOST_IFACE_MAX);
    if (count < 1) {
        FHLOG(log, FHOST_LOG_ERR, "get physical interface error or no interface\n");
        return -1;
    }
    FHLOG(log, FHOST_LOG_DEBUG, "FHOSTIfaceInit number of interafce: %d\n", count);

    int capacity = FHOST_PKT_MAX;
    /* Buffer and capacity go to FHOSTPacketWrite by address, so later uses and the final free take
       the pointer as that call left it. */
    char* buffer = calloc(1, (size_t)capacity);
    if (buffer == NULL)
        return -1;
    int result = 0;
    int built = 0;
    FHOSTNETIF* last = NULL;
    for (int i = 0; i < count; ++i) {
        if (Aborted(send)) {
            result = -1;
            break;
        }
        FHOSTNETIF* netif = &slots[i];
        /* If no interface is active, nothing is sent and the round still returns 0. */
        if (!netif->blActive)
            continue;
        char mac[36];
        memset(mac, 0, sizeof mac);
        /* Byte values 0, 17, 50, 1, 2, 3 give "00:11:32:01:02:03", 17 characters. */
        snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", netif->rgMac[0], netif->rgMac[1], netif->rgMac[2],
                 netif->rgMac[3], netif->rgMac[4], netif->rgMac[5]);
        /* The MAC field goes into the list once, however many interfaces follow. */
        int listed = 0;
        /* The list outlives this call, so in a later scheduled round the field is normally found
           already on the first interface. */
        for (int k = 0; k < query->nPktID; ++k)
            listed |= query->rgPktID[k] == FHOST_ID_MAC;
        if (listed) {
            memset(query->pnasInfo->szMac, 0, sizeof query->pnasInfo->szMac);
            memcpy(query->pnasInfo->szMac, mac, strlen(mac));
        } else if (FHOSTSendPktIDSet(log, query, FHOST_ID_MAC, mac, (int)strlen(mac)) != 0) {
            result = -1;
            break;
        }
        /* The packet is rebuilt for each interface because its MAC value differs. */
        int len = FHOSTPacketWrite(log, &buffer, &capacity, query);
        if (len == 0) {
            FHLOG(log, FHOST_LOG_ERR, "fail to create output-packet content.\n");
            result = -1;
            break;
        }
        /* Remembered for the unbound send after the loop, which repeats the packet still in the
           buffer. */
        built = len;
        last = netif;
        if (FHOSTUDPSend(log, buffer, len, send, netif, 1) != len)
            FHLOG(log, FHOST_LOG_ERR, "UDPSend error. interface: %s\n", netif->szName);
    }
    /* Every datagram above left by its own interface; the last one goes once
     * more, unbound, where the routing table sends the limited broadcast, so
     * that the preferred network is asked even when a bound send could not
     * leave (its result does not matter). */
    if (result == 0 && last != NULL)
        FHOSTUDPSend(log, buffer, built, send, last, 0);
    free(buffer);
    return result;
}

/* Counts changes of the whole second, not full seconds: started at 100.9, it reads 1 at 101.0. */
static long Elapsed(time_t start)
{
    return (long)(time(NULL) - start);
}

/* With send null it only listens and query is not used. Running out of time or an abort through
   receive returns 0; a setup failure or a failed query round returns -1. */
int FHOSTUDPServer(FHOSTCONN* receive, FHOSTRECV* callbacks, FHOSTCONN* send, FHOSTSEND* query)
{
    if (receive == NULL)
        return -1;
    FHOSTLOG* log = receive->pLog;
    if (callbacks == NULL) {
        FHLOG(log, FHOST_LOG_ERR, "Invaild Argument (%s)=[%d]\n", "NULL != pfhostRecv", 0);
        return -1;
    }

    int fd = OpenSocket(log);
    if (fd < 0)
        return -1;
    int rcvbuf = FHOST_RCVBUF;
    /* The buffer holds answers that arrive together while the callbacks run; a refusal leaves the
       system's default size in place. */
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) < 0)
        FHLOG(log, FHOST_LOG_ERR, "set sock opt error: %s\n", strerror(errno));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(receive->usPort);
    if (TranslateIP(receive->szIP, &addr.sin_addr) < 0) {
        FHLOG(log, FHOST_LOG_ERR, "fail to translate IP addr\n");
        close(fd);
        return -1;
    }
    /* Binding comes before the first query, so even a fast answer finds the port open. */
    if (bind(fd, (struct sockaddr*)&addr, sizeof addr) < 0) {
        /* Saved first, since later calls may overwrite errno. */
        int err = errno;
        FHLOG(log, FHOST_LOG_ERR, "bind(sockfd=%d, servaddr.sin_addr.s_addr = %lu) error!! errno: %d [%s]\n", fd,
              (unsigned long)addr.sin_addr.s_addr, err, strerror(err));
        close(fd);
        return -1;
    }

    time_t start = time(NULL);
    long mark = 0;
    long elapsed = 0;
    int sentOnce = 0;
    int result = 0;
    unsigned char* packet = malloc(FHOST_PKT_MAX);
    NASINFO* answer = malloc(sizeof *answer);
    if (packet == NULL || answer == NULL) {
        free(packet);
        free(answer);
        close(fd);
        return -1;
    }
    for (;;) {
        if (Aborted(receive))
            break;
        if (callbacks->pfnProgress != NULL)
            callbacks->pfnProgress(receive->nSeconds, (int)elapsed, 0);
        if (send != NULL) {
            int due = 0;
            if (send->nSeconds > 0) {
                elapsed = Elapsed(start);
                /* With a period of 5 the first query goes out once elapsed is 1 and moves mark to
                   5, the next at 6, then at 11. Adding the period to mark, not to the current
                   time, keeps a late round from shifting those after it. */
                if (elapsed > mark) {
                    due = 1;
                    mark += send->nSeconds;
                }
            } else if (send->nSeconds == -1 && !sentOnce) {
                due = 1;
                sentOnce = 1;
            }
            if (due && FHOSTUDPClient(send, query) != 0) {
                FHLOG(log, FHOST_LOG_ERR, "broadcast query packet error!\n");
                result = -1;
                break;
            }
        }
        struct pollfd p = {fd, POLLIN, 0};
        /* The limited wait lets abort, progress, the schedule and the time limit be checked even
           when no datagram arrives. */
        int ready = poll(&p, 1, FHOST_WAIT_MS);
        if (ready > 0 && (p.revents & POLLIN)) {
            memset(packet, 0, FHOST_PKT_MAX);
            ssize_t got = recvfrom(fd, packet, FHOST_PKT_MAX, 0, NULL, NULL);
            if (got < 1) {
                FHLOG(log, FHOST_LOG_DEBUG, "recvfrom error! errno: %d [%s]\n", errno, strerror(errno));
            } else {
                int ret = FHOSTPacketRead(log, packet, (int)got, answer);
                /* An undecodable datagram is dropped and the search goes on, as other traffic may
                   reach this port. */
                if (ret < 1) {
                    FHLOG(log, FHOST_LOG_DEBUG, "PacketRead Error! ret=[%d]\n", ret);
                } else if (callbacks->pfnAccept == NULL || callbacks->pfnAccept(answer) == 1) {
                    /* The lock is held only around the handler. The same answer object is refilled
                       by the next datagram and freed at the end, so a handler must copy what it
                       keeps. */
                    if (callbacks->pfnLock != NULL)
                        callbacks->pfnLock(1);
                    if (callbacks->pfnHandle != NULL)
                        callbacks->pfnHandle(answer);
                    if (callbacks->pfnLock != NULL)
                        callbacks->pfnLock(0);
                }
            }
        }
        elapsed = Elapsed(start);
        /* A limit of 10 ends the loop at 11 or later, as the wait may overrun it; zero or less
           sets no limit. */
        if (receive->nSeconds > 0 && elapsed > receive->nSeconds)
            break;
    }
    free(packet);
    free(answer);
    close(fd);
    return result;
}
