/*
 * Push delivery in a real page: the handlers are registered, "init" is called, the device
 * record is made with the mock service, and the test program delivers three messages through
 * the mock distributor (STEP "ready for messages"): one the page shows, one it suppresses, and
 * the published Web Push test vector. The mock notification server clicks the shown one.
 * Then `tessara push-test` delivers one more (STEP "ready for push-test").
 */
(function () {
  'use strict';

  const push = tessara.require('tessara/push');
  const willShow = [];
  const opened = [];
  const subscription = [];
  let initCalled = false;

  E2E.check('handlers before init, then the device record with its subscription', async function () {
    push.setNotificationOpenedHandler(function (result) { opened.push({ result: result, afterInit: initCalled }); });
    push.setNotificationWillShowInForegroundHandler(function (notification) {
      willShow.push(notification);
      push.completeNotification(notification.notificationId, notification.notificationId !== 'hide-me');
    });
    push.addSubscriptionObserver(function (change) { subscription.push(change); });
    initCalled = true;
    push.init('e2e-app');
    await E2E.waitFor(function () {
      return subscription.some(function (change) { return change.to.userId === 'player-1' && change.to.isSubscribed; });
    }, 'a subscribed device record');
    const state = await push.getDeviceState();
    E2E.expect(state.pushToken === 'https://push.example.test/wpush/v2/abc', 'pushToken is ' + state.pushToken);
    E2E.expect(state.userId === 'player-1' && state.isSubscribed === true, 'state is ' + JSON.stringify(state));
    E2E.expect(state.hasNotificationPermission === true, 'no permission: ' + JSON.stringify(state));
  });

  E2E.check('tags reach the service and come back', async function () {
    push.sendTags({ level: '3' });
    // The tags are read until the service has stored them (the two requests run side by side).
    let tags = {};
    const until = Date.now() + 5000;
    while (tags.level !== '3' && Date.now() < until) {
      tags = await push.getTags();
      if (tags.level !== '3') {
        await E2E.delay(50);
      }
    }
    E2E.expectJson(tags, { level: '3' }, 'the tags');
  });

  E2E.check('postNotification rejects with what the service returned', async function () {
    const result = await E2E.call('OneSignalPush', 'postNotification', [{ contents: { en: 'Hi' } }]);
    E2E.expect(!result.ok, 'posting succeeded');
    E2E.expectJson(result.value, { errors: ['All included players are not subscribed'] }, 'the error');
  });

  E2E.check('each one-shot call answers on its own callback', async function () {
    const answers = await Promise.all([push.setExternalUserId('user-1'), push.sendOutcome('first'), push.sendOutcome('second')]);
    E2E.expectJson(answers[0], { push: { success: true } }, 'setExternalUserId');
    E2E.expect(answers[1].name === 'first' && answers[2].name === 'second', 'outcomes ' + JSON.stringify(answers.slice(1)));
  });

  E2E.check('notifications: shown, suppressed, opened', async function () {
    E2E.step('ready for messages');
    await E2E.waitFor(function () { return willShow.length >= 3; }, 'three notifications', 8000);
    const ids = willShow.map(function (n) { return n.notificationId; });
    E2E.expect(ids.indexOf('show-me') >= 0 && ids.indexOf('hide-me') >= 0, 'ids ' + JSON.stringify(ids));
    const shown = willShow.filter(function (n) { return n.notificationId === 'show-me'; })[0];
    E2E.expectJson({ title: shown.title, body: shown.body, data: shown.additionalData },
      { title: 'Show me', body: 'Shown by the page', data: { order: 7 } }, 'the notification');
    const vector = willShow.filter(function (n) { return n.body === 'When I grow up, I want to be a watermelon'; });
    E2E.expect(vector.length === 1, 'the test vector was not delivered: ' + JSON.stringify(willShow));
    await E2E.waitFor(function () { return opened.length >= 1; }, 'the opened notification', 8000);
    E2E.expect(opened[0].afterInit, 'opened before init');
    E2E.expectJson({ id: opened[0].result.notification.notificationId, action: opened[0].result.action },
      { id: 'show-me', action: { type: 0 } }, 'the opened result');
    E2E.step('notifications checked');
  });

  E2E.check('a message from tessara push-test arrives the same way', async function () {
    E2E.step('ready for push-test');
    await E2E.waitFor(function () {
      return willShow.some(function (n) { return n.notificationId === 'tool-1'; });
    }, 'the push-test message', 8000);
    const fromTool = willShow.filter(function (n) { return n.notificationId === 'tool-1'; })[0];
    E2E.expectJson({ title: fromTool.title, body: fromTool.body }, { title: 'From the tool', body: 'Delivered locally' },
      'the push-test notification');
  });

  E2E.run({ timeoutMs: 15000 });
})();
