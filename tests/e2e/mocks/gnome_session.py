'''A GNOME session manager for tests: applications register as clients (RegisterClient),
and the test ends the session through the mock interface, which asks every client as the
session manager does at logout: QueryEndSession, then EndSession. Each client object
records its EndSessionResponse calls (GetMethodCalls on the client's path). Other programs
on the bus may register too (the accessibility bus launcher does).

ClientOf(s app_id) -> o the client registered for the application, or '/' when none
EndSession() -> ao clients that were asked
'''

import dbus

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.gnome.SessionManager'
MAIN_OBJ = '/org/gnome/SessionManager'
MAIN_IFACE = 'org.gnome.SessionManager'
SYSTEM_BUS = False

CLIENT_IFACE = 'org.gnome.SessionManager.ClientPrivate'

REGISTER = '''
path = '/org/gnome/SessionManager/Client%d' % (len(self.clients) + 1)
self.clients.append(path)
self.client_of[args[0]] = path
self.AddObject(path, 'org.gnome.SessionManager.ClientPrivate', {}, [('EndSessionResponse', 'bs', '', '')])
ret = dbus.ObjectPath(path)
'''


def load(mock, parameters):
    mock.clients = []
    mock.client_of = {}
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterClient', 'ss', 'o', REGISTER),
        ('UnregisterClient', 'o', '', ''),
        ('IsInhibited', 'u', 'b', 'ret = False'),
        ('Inhibit', 'susu', 'u', 'ret = dbus.UInt32(1)'),
        ('Uninhibit', 'u', '', ''),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='o')
def ClientOf(self, app_id):
    return dbus.ObjectPath(self.client_of.get(app_id, '/'))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='ao')
def EndSession(self):
    for path in self.clients:
        client = dbusmock.get_object(path)
        client.EmitSignal(CLIENT_IFACE, 'QueryEndSession', 'u', [dbus.UInt32(0)])
        client.EmitSignal(CLIENT_IFACE, 'EndSession', 'u', [dbus.UInt32(0)])
    return [dbus.ObjectPath(path) for path in self.clients]
