/*
 * The application was started by the activation of a notification (D-Bus activation through
 * org.freedesktop.Application.ActivateAction). The opened notification waits until the page
 * has called "init", and then arrives on the handler registered before.
 */
(function () {
  'use strict';

  const push = tessara.require('tessara/push');
  const opened = [];
  let initCalled = false;

  E2E.check('the notification that launched the application arrives after init', async function () {
    push.setNotificationOpenedHandler(function (result) { opened.push({ result: result, afterInit: initCalled }); });
    await E2E.delay(400);
    E2E.expect(opened.length === 0, 'delivered before init');
    initCalled = true;
    push.init('e2e-app');
    await E2E.waitFor(function () { return opened.length === 1; }, 'the opened notification');
    E2E.expect(opened[0].afterInit, 'opened before init');
    E2E.expectJson(opened[0].result, {
      notification: { notificationId: 'launch-1', title: 'Launched', body: 'Open me', additionalData: null,
        launchURL: null, actionButtons: [], rawPayload: '{}' },
      action: { type: 0 },
    }, 'the opened result');
    const state = await push.getDeviceState();
    E2E.expect(state.pushUnavailableReason === 'no UnifiedPush distributor on the session bus',
      'state ' + JSON.stringify(state));
  });

  E2E.run();
})();
