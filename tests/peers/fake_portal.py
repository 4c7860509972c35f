#!/usr/bin/env python3
"""A stand-in for the desktop portal's Settings interface on the session bus
(python3-dbus), for the desktop programs' dark-mode tests.

    fake_portal.py SCHEME

It owns org.freedesktop.portal.Desktop and answers Read of
org.freedesktop.appearance color-scheme with SCHEME (0 no preference,
1 dark, 2 light) in a variant inside a variant, as version 1 of the
interface does; any other setting is not found. It prints "READY" once the
name is owned. Each line "SCHEME" on its standard input sets the scheme and
signals SettingChanged; the end of its input ends it.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"


class Settings(dbus.service.Object):
    def __init__(self, bus, scheme):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme

    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def Read(self, name_space, key):
        if (name_space, key) != (NAMESPACE, KEY):
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.scheme, variant_level=2)

    @dbus.service.signal(INTERFACE, signature="ssv")
    def SettingChanged(self, name_space, key, value):
        pass


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("0", "1", "2"):
        print("usage: fake_portal.py 0|1|2", file=sys.stderr)
        return 2
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    settings = Settings(bus, int(sys.argv[1]))
    loop = GLib.MainLoop()

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        settings.scheme = int(line.strip())
        settings.SettingChanged(NAMESPACE, KEY, dbus.UInt32(settings.scheme, variant_level=1))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("READY", flush=True)
    loop.run()
    del name
    return 0


if __name__ == "__main__":
    sys.exit(main())
