/*
 * The device, connection, vibration and badge plugins in a real page, through their page
 * modules and the real bridge. The test driver runs mocked NetworkManager and ModemManager
 * (a connected LTE modem) on the program's bus, changes the link when the page asks with a
 * STEP line, and opens a URL of the bundle's scheme with `gio open` once the page is
 * ready for it. Every result is also recorded as the bridge delivers it (status, message,
 * keep-callback), wrapping nativeCallback.
 */
(function () {
  'use strict';

  const device = tessara.require('tessara/device');
  const badge = tessara.require('tessara/badge');

  // Every result the bridge delivers, by callback id.
  const delivered = [];
  const exec = tessara.require('tessara/exec');
  const nativeCallback = exec.nativeCallback;
  exec.nativeCallback = function (callbackId, status, message, keepCallback) {
    delivered.push({ callbackId: callbackId, status: status, message: message, keepCallback: !!keepCallback });
    return nativeCallback.apply(this, arguments);
  };
  function deliveredFor(service) {
    return delivered.filter(function (entry) { return entry.callbackId.indexOf(service) === 0; });
  }
  // The last result delivered for the service: one OK result, without keep-callback
  // unless asked for, carrying a message of the type.
  function expectDelivered(service, type, keep) {
    const entries = deliveredFor(service);
    E2E.expect(entries.length > 0, 'nothing delivered for ' + service);
    const last = entries[entries.length - 1];
    E2E.expect(last.status === 1, service + ' status ' + last.status);
    E2E.expect(last.keepCallback === !!keep, service + ' keep-callback ' + last.keepCallback);
    const actual = last.message === null ? 'null' : typeof last.message;
    E2E.expect(actual === type, service + ' message type ' + actual + ', expected ' + type);
    return last;
  }

  const opened = [];
  window.handleOpenURL = function (url) { opened.push(url); };

  E2E.check('getDeviceInfo: OK, the seven properties, callback not kept', async function () {
    const info = await device.getInfo();
    expectDelivered('Device', 'object', false);
    E2E.expectJson(Object.keys(info).sort(),
      ['isVirtual', 'manufacturer', 'model', 'platform', 'tessara', 'uuid', 'version'], 'the keys');
    E2E.expect(info.platform === 'Linux', 'platform ' + info.platform);
    E2E.expect(info.tessara === '7.1.1', 'tessara ' + info.tessara);
    E2E.expect(typeof info.isVirtual === 'boolean', 'isVirtual ' + info.isVirtual);
    E2E.expect(/^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/.test(info.uuid), 'uuid ' + info.uuid);
    for (const key of ['manufacturer', 'model', 'version']) {
      E2E.expect(typeof info[key] === 'string' && info[key].length > 0, key + ' ' + info[key]);
    }
    const again = await device.getInfo();
    E2E.expect(again.uuid === info.uuid, 'the second uuid ' + again.uuid);
  });

  const types = [];
  E2E.check('getConnectionInfo: the modem\'s LTE as "4g", callback kept', async function () {
    device.watchConnection(function (type) { types.push(type); });
    await E2E.waitFor(function () { return types.length >= 1; }, 'the connection type');
    E2E.expectJson(types, ['4g'], 'the types');
    expectDelivered('NetworkStatus', 'string', true);
  });

  E2E.check('a change of link is one more result on the same callback', async function () {
    E2E.step('switch to wifi');
    await E2E.waitFor(function () { return types.length >= 2; }, 'the change');
    await E2E.delay(300);
    E2E.expectJson(types, ['4g', 'wifi'], 'the types');
    E2E.expect(new Set(deliveredFor('NetworkStatus').map(function (entry) { return entry.callbackId; })).size === 1,
      'results on more than one callback');
    expectDelivered('NetworkStatus', 'string', true);
  });

  E2E.check('in the background nothing is sent; on return the change arrives', async function () {
    await E2E.whenVisible();
    await E2E.callOk('TestProbe', 'lifecycle', ['foreground']);
    await E2E.callOk('TestProbe', 'lifecycle', ['background']);
    E2E.step('switch to cellular');
    await E2E.delay(1500);
    E2E.expectJson(types, ['4g', 'wifi'], 'the types while in the background');
    await E2E.callOk('TestProbe', 'lifecycle', ['foreground']);
    await E2E.waitFor(function () { return types.length >= 3; }, 'the change on return');
    E2E.expectJson(types, ['4g', 'wifi', '4g'], 'the types');
  });

  E2E.check('vibrate sends no result', async function () {
    const before = delivered.length;
    device.vibrate();
    tessara.exec(function () { throw new Error('a result'); }, function () { throw new Error('an error'); },
      'Vibration', 'vibrate', []);
    await E2E.delay(500);
    E2E.expect(deliveredFor('Vibration').length === 0, 'results for Vibration');
    E2E.expect(delivered.length === before, 'other results arrived');
  });

  E2E.check('badge set, get and clear answer numbers; check and request booleans', async function () {
    E2E.expect(await badge.set('7') === 7, 'set');
    expectDelivered('Badge', 'number', false);
    E2E.expect(await badge.get() === 7, 'get');
    expectDelivered('Badge', 'number', false);
    E2E.expect(await badge.set('no digits') === 0, 'set of a text without digits');
    E2E.expect(await badge.set(12) === 12, 'set 12');
    E2E.expect(await badge.clear() === 0, 'clear');
    expectDelivered('Badge', 'number', false);
    // No dock on the program's bus.
    E2E.expect(await badge.check() === false, 'check');
    expectDelivered('Badge', 'boolean', false);
    E2E.expect(await badge.request() === false, 'request');
    expectDelivered('Badge', 'boolean', false);
  });

  E2E.check('badge load answers OK without a message before a save, then the saved value', async function () {
    E2E.expect(await badge.load() === null, 'load before a save');
    expectDelivered('Badge', 'null', false);
    await badge.save({ autoClear: true, count: 3 });
    E2E.expectJson(await badge.load(), { autoClear: true, count: 3 }, 'the loaded configuration');
    expectDelivered('Badge', 'object', false);
  });

  E2E.check('a URL of the bundle\'s scheme opened with gio open reaches handleOpenURL', async function () {
    E2E.step('ready for a URL');
    await E2E.waitFor(function () { return opened.length >= 1; }, 'the opened URL', 20000);
    await E2E.delay(300);
    E2E.expectJson(opened, ['tsrdevice-e2e://opened/path?x=1&y=two#frag'], 'the URLs');
  });

  E2E.run({ timeoutMs: 30000 });
})();
