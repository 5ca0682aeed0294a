'''A small ModemManager for tests: the manager object with its object manager, and modems
a test adds and changes through the mock interface.

AddModem(u index, u access_technologies, i state) -> o path
SetAccessTechnologies(o path, u access_technologies)
SetState(o path, i state)
RemoveModem(o path)
'''

import dbus

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.ModemManager1'
MAIN_OBJ = '/org/freedesktop/ModemManager1'
MAIN_IFACE = 'org.freedesktop.ModemManager1'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MODEM_IFACE = 'org.freedesktop.ModemManager1.Modem'


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [('ScanDevices', '', '', '')])
    mock.AddProperties(MAIN_IFACE, {'Version': parameters.get('DaemonVersion', '1.20.4')})


@dbus.service.method(MOCK_IFACE, in_signature='uui', out_signature='o')
def AddModem(self, index, access_technologies, state):
    path = f'{MAIN_OBJ}/Modem/{index}'
    self.AddObject(path, MODEM_IFACE, {
        'AccessTechnologies': dbus.UInt32(access_technologies),
        'State': dbus.Int32(state),
        'Manufacturer': 'Tessara',
        'Model': 'Test modem',
    }, [])
    self.object_manager_emit_added(path)
    return dbus.ObjectPath(path)


@dbus.service.method(MOCK_IFACE, in_signature='ou', out_signature='')
def SetAccessTechnologies(self, path, access_technologies):
    dbusmock.get_object(path).UpdateProperties(MODEM_IFACE, {'AccessTechnologies': dbus.UInt32(access_technologies)})


@dbus.service.method(MOCK_IFACE, in_signature='oi', out_signature='')
def SetState(self, path, state):
    dbusmock.get_object(path).UpdateProperties(MODEM_IFACE, {'State': dbus.Int32(state)})


@dbus.service.method(MOCK_IFACE, in_signature='o', out_signature='')
def RemoveModem(self, path):
    self.object_manager_emit_removed(path)
    self.RemoveObject(path)
