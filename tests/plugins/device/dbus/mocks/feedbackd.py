'''A small feedbackd for tests: TriggerFeedback answers an event id and reports the
feedback ended at once; the calls are read back with the mock interface's
GetMethodCalls('TriggerFeedback').
'''

import dbus

BUS_NAME = 'org.sigxcpu.Feedback'
MAIN_OBJ = '/org/sigxcpu/Feedback'
MAIN_IFACE = 'org.sigxcpu.Feedback'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'Profile': parameters.get('Profile', 'full')})
    mock.AddMethods(MAIN_IFACE, [
        ('TriggerFeedback', 'ssa{sv}i', 'u',
         'ret = dbus.UInt32(len(self.GetMethodCalls("TriggerFeedback")))\n'
         'self.EmitSignal("org.sigxcpu.Feedback", "FeedbackEnded", "uu", [ret, dbus.UInt32(0)])'),
        ('EndFeedback', 'u', '', ''),
    ])
