// The operating system's HTTP proxy, read from the environment, and the
// small readers of outside text that the connection test shares with it.
// Without Qt: the settings cache beside it reads the system proxy on every
// read of the user's proxy setting.
#ifndef LOFTRA_LIBUI_SYSTEM_PROXY_H
#define LOFTRA_LIBUI_SYSTEM_PROXY_H

#include <string>

#include "ConnectionInfo.h"

// The system's HTTP proxy (http_proxy, else HTTP_PROXY: a URL or host:port)
// into proxy_ip and proxy_port (80 when none is given); 0, or -1 when no
// proxy with a host is set, with proxy_ip emptied and the port 80.
int GetSysProxyInfo(ProxyInfo& proxy);

// The host and port of a proxy variable's value: false without a host;
// `port` is 0 when none (or none usable) is given.
bool ParseProxyVariable(const std::string& value, std::string* host, int* port);

// `text` without the blanks around it.
std::string TrimmedText(const std::string& text);
// 1..65535 written in decimal digits only, else 0.
int PortNumber(const std::string& digits);

#endif
