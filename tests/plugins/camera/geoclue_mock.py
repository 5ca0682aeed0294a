'''A GeoClue2 service for tests (python3-dbusmock template): one client whose Start
answers with one LocationUpdated signal for a fixed position. Parameters (-p JSON):
latitude, longitude, altitude (absent = unknown), timestamp (seconds), desktop_id (Start is
refused unless the client was given this DesktopId), silent (Start succeeds but no
position ever comes).'''

import dbus
import dbusmock

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
SYSTEM_BUS = True

CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'
CLIENT = '/org/freedesktop/GeoClue2/Client/1'
LOCATION = '/org/freedesktop/GeoClue2/Location/1'
UNKNOWN_ALTITUDE = -1.7976931348623157e+308


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'InUse': False, 'AvailableAccuracyLevel': dbus.UInt32(8)})
    mock.AddMethod(MAIN_IFACE, 'GetClient', '', 'o', 'ret = dbus.ObjectPath("%s")' % CLIENT)
    mock.AddObject(LOCATION, LOCATION_IFACE, {
        'Latitude': dbus.Double(parameters.get('latitude', 0.0)),
        'Longitude': dbus.Double(parameters.get('longitude', 0.0)),
        'Accuracy': dbus.Double(10.0),
        'Altitude': dbus.Double(parameters.get('altitude', UNKNOWN_ALTITUDE)),
        'Speed': dbus.Double(-1.0),
        'Heading': dbus.Double(-1.0),
        'Description': '',
        'Timestamp': dbus.Struct((dbus.UInt64(parameters.get('timestamp', 0)), dbus.UInt64(0)), signature='tt'),
    }, [])
    start = (
        'if self.Get("%s", "DesktopId") != "%s":\n'
        '    raise dbus.exceptions.DBusException("disallowed", name="org.freedesktop.DBus.Error.AccessDenied")\n'
        'self.Set("%s", "Active", True)\n'
    ) % (CLIENT_IFACE, parameters.get('desktop_id', ''), CLIENT_IFACE)
    if not parameters.get('silent', False):
        start += 'self.EmitSignal("%s", "LocationUpdated", "oo", [dbus.ObjectPath("/"), dbus.ObjectPath("%s")])\n' % (
            CLIENT_IFACE, LOCATION)
    mock.AddObject(CLIENT, CLIENT_IFACE, {
        'DesktopId': '',
        'RequestedAccuracyLevel': dbus.UInt32(0),
        'DistanceThreshold': dbus.UInt32(0),
        'TimeThreshold': dbus.UInt32(0),
        'Active': False,
        'Location': dbus.ObjectPath('/'),
    }, [('Start', '', '', start), ('Stop', '', '', 'self.Set("%s", "Active", False)' % CLIENT_IFACE)])
