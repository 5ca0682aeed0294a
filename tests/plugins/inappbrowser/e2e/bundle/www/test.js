// The in-app browser and the browser sheet from a real page. setup.js (written by the test)
// defines window.BROWSER_E2E = { base, screens, displayName, unreachable, secondRun }.
(function () {
  'use strict';

  const S = window.BROWSER_E2E;
  const iab = tessara.require('tessara/inappbrowser');
  const sheet = tessara.require('tessara/safariview');
  const EVENTS = ['loadstart', 'loadstop', 'loaderror', 'beforeload', 'message', 'exit'];
  const expect = E2E.expect;
  const expectJson = E2E.expectJson;

  function session(path, options) {
    const url = path.startsWith('http') ? path : S.base + path;
    const events = [];
    const ref = iab.open(url, '_blank', options || '');
    EVENTS.forEach(function (type) { ref.addEventListener(type, function (e) { events.push(e); }); });
    return {
      ref: ref,
      url: url,
      events: events,
      types: function () { return events.map(function (e) { return e.type; }); },
      count: function (type) { return events.filter(function (e) { return e.type === type; }).length; },
    };
  }

  function waitForEvent(s, type, count) {
    return E2E.waitFor(function () { return s.count(type) >= (count || 1); },
      type + ' (so far: ' + JSON.stringify(s.events) + ')', 8000);
  }

  async function closeSession(s) {
    s.ref.close();
    await waitForEvent(s, 'exit');
  }

  function probe(action, args) { return E2E.callOk('BrowserProbe', action, args || []); }

  async function widget(name) { return probe('widget', [name]); }

  async function waitForWidget(name, predicate, what) {
    let last = null;
    const until = Date.now() + 6000;
    while (Date.now() < until) {
      last = await widget(name);
      if (predicate(last)) {
        return last;
      }
      await E2E.delay(50);
    }
    throw new Error('timed out waiting for ' + what + ': ' + JSON.stringify(last));
  }

  async function answerPanel(button, text) {
    const until = Date.now() + 6000;
    while (Date.now() < until) {
      const result = await E2E.call('BrowserProbe', 'answerPanel', text === undefined ? [button] : [button, text]);
      if (result.ok) {
        return result.value;
      }
      await E2E.delay(50);
    }
    throw new Error('no panel appeared');
  }

  async function recordedCookies(who) {
    const response = await fetch(S.base + '/cookies?who=' + encodeURIComponent(who));
    return response.json();
  }

  async function run(code, s) { return s.ref.executeScript({ code: code }); }

  if (S.secondRun) {
    E2E.check('the sheet keeps its cookies from an earlier run', async function () {
      const events = [];
      await sheet.show({ url: S.base + '/echo-cookie?who=sheet-again' }, function (e) { events.push(e.event); });
      await E2E.waitFor(function () { return events.indexOf('loaded') >= 0; }, 'loaded');
      const cookies = await recordedCookies('sheet-again');
      expect(cookies.indexOf('sheetcookie=1') >= 0, 'the sheet sent ' + JSON.stringify(cookies));
      await probe('click', ['tsr-safariview-done']);
      await E2E.waitFor(function () { return events.indexOf('closed') >= 0; }, 'closed');
    });
    E2E.run({ timeoutMs: 20000 });
    return;
  }

  E2E.check('a session reports loadstart, loadstop, message, loaderror and one exit in order', async function () {
    const s = session('/page1.html');
    await waitForEvent(s, 'loadstop');
    const sent = await run("webkit.messageHandlers.tessara_iab.postMessage(JSON.stringify({ from: 'page', n: 1 })); 'sent'", s);
    expectJson(sent, ['sent'], 'the injected code\'s value');
    await waitForEvent(s, 'message');
    await run('location.href = ' + JSON.stringify(S.unreachable) + "; 'going'", s);
    await waitForEvent(s, 'loaderror');
    await closeSession(s);
    await E2E.delay(400);
    expectJson(s.types(), ['loadstart', 'loadstop', 'message', 'loadstart', 'loaderror', 'exit'], 'the events');
    expect(s.events[0].url === s.url && s.events[1].url === s.url, 'the first load\'s URLs: ' + JSON.stringify(s.events));
    expectJson(s.events[2].data, { from: 'page', n: 1 }, 'the message');
    expect(s.events[3].url === S.unreachable, 'the second loadstart');
    expect(typeof s.events[4].code === 'number' && s.events[4].message.length > 0, 'the loaderror ' + JSON.stringify(s.events[4]));
  });

  E2E.check('the location bar shows the page and Done ends the session', async function () {
    const s = session('/page1.html');
    await waitForEvent(s, 'loadstop');
    const label = await waitForWidget('tsr-inappbrowser-location', function (w) { return w.text === s.url; }, 'the address');
    expect(label.visible, 'the location bar is shown');
    const window = await widget('tsr-inappbrowser');
    expect(window.visible && window.modal, 'the browser window is up and modal: ' + JSON.stringify(window));
    expect(window.text === 'Page One', 'the window is titled with the page: ' + window.text);
    await probe('click', ['tsr-inappbrowser-close']);
    await waitForEvent(s, 'exit');
    await waitForWidget('tsr-inappbrowser', function (w) { return !w.found; }, 'the window to go');
  });

  E2E.check('closing the window as a user ends the session too', async function () {
    const s = session('/page1.html');
    await waitForEvent(s, 'loadstop');
    await E2E.delay(100);
    await probe('closeWindow', ['tsr-inappbrowser']);
    await waitForEvent(s, 'exit');
    await E2E.delay(300);
    expectJson(s.types(), ['loadstart', 'loadstop', 'exit'], 'the events');
  });

  E2E.check('beforeload=get holds back top-level GET loads until approved; POST and frames pass', async function () {
    const s = session('/page1.html', 'beforeload=get');
    let approve = true;
    s.ref.addEventListener('beforeload', function (e, proceed) { if (approve) { proceed(e.url); } });
    await waitForEvent(s, 'loadstop');
    expectJson(await run("document.querySelector('iframe').contentDocument.body.textContent.trim()", s), ['frame'],
      'the frame, loaded without being held');
    await run("document.getElementById('form').submit(); 'posting'", s);
    await waitForEvent(s, 'loadstop', 2);
    approve = false;
    await run("document.location.href = '/page2.html'; 'going'", s);
    await waitForEvent(s, 'beforeload', 2);
    await E2E.delay(800);
    expectJson(await run('location.pathname', s), ['/posted.html'], 'where the browser stayed');
    s.ref._loadAfterBeforeload(S.base + '/page2.html');
    await waitForEvent(s, 'loadstop', 3);
    await closeSession(s);
    expectJson(s.types(), ['beforeload', 'loadstart', 'loadstop', 'loadstart', 'loadstop', 'beforeload', 'loadstart',
      'loadstop', 'exit'], 'the events');
    expect(s.events[3].url === S.base + '/posted.html', 'the POST load: ' + JSON.stringify(s.events[3]));
  });

  E2E.check('beforeload=post reports each navigation as an error and still loads', async function () {
    const s = session('/page1.html', 'beforeload=post');
    await waitForEvent(s, 'loadstop');
    await closeSession(s);
    expect(s.types()[0] === 'loaderror' && s.types()[1] === 'loadstart', 'the events ' + JSON.stringify(s.types()));
    expectJson(s.events[0], { type: 'loaderror', url: s.url, code: '-1', message: "beforeload doesn't yet support POST requests" },
      'the first event');
    expect(s.count('loaderror') >= 2, 'the frame is reported too: ' + JSON.stringify(s.types()));
  });

  E2E.check('beforeload=no and no gate load at once', async function () {
    for (const options of ['beforeload=no', '']) {
      const s = session('/page2.html', options);
      await waitForEvent(s, 'loadstop');
      await closeSession(s);
      expectJson(s.types(), ['loadstart', 'loadstop', 'exit'], options || 'no option');
    }
  });

  E2E.check('injected code, files and styles answer their callbacks', async function () {
    const s = session('/page1.html');
    await waitForEvent(s, 'loadstop');
    expectJson(await run('document.title', s), ['Page One'], 'the title');
    expectJson(await s.ref.executeScript({ file: S.base + '/inject.js' }), [], 'the script file');
    expectJson(await run('window.injectedFile', s), [true], 'what the file did');
    expectJson(await s.ref.insertCSS({ code: 'body { color: rgb(1, 2, 3); }' }), [], 'the style');
    expectJson(await run('getComputedStyle(document.body).color', s), ['rgb(1, 2, 3)'], 'the style applied');
    expectJson(await s.ref.insertCSS({ file: S.base + '/inject.css' }), [], 'the stylesheet');
    expectJson(await run('getComputedStyle(document.body).backgroundColor', s), ['rgb(4, 5, 6)'], 'the stylesheet applied');
    const awkward = "quote ' double \" backslash \\ separator \u2028 </script> %@";
    expectJson(await run(JSON.stringify(awkward), s), [awkward], 'an awkward text');
    await closeSession(s);
  });

  E2E.check('the browsed page cannot answer a callback of the application', async function () {
    const held = [];
    tessara.exec(function (value) { held.push(value); }, null, 'BrowserProbe', 'hold', []);
    await E2E.waitFor(function () { return held.length === 1; }, 'the held callback');
    const id = held[0].callbackId;
    E2E.step('FORGE ' + id);
    const s = session('/forger.html?id=' + encodeURIComponent(id));
    await waitForEvent(s, 'loadstop');
    expectJson(await run('window.forgeries', s), [3], 'the forged answers the page posted');
    await E2E.delay(300);
    await probe('release', [id]);
    await E2E.waitFor(function () { return held.length === 2; }, 'the release');
    expectJson(held, [{ callbackId: id }, { released: true }], 'what the held callback received');
    await closeSession(s);
  });

  E2E.check('a mailto link goes to the desktop without loadstart', async function () {
    const s = session('/page1.html');
    await waitForEvent(s, 'loadstop');
    await run("document.getElementById('mail').click(); 'clicked'", s);
    await E2E.delay(1000);
    expectJson(await run('location.pathname', s), ['/page1.html'], 'the page stayed');
    E2E.step('MAILTO clicked');
    await closeSession(s);
    expectJson(s.types(), ['loadstart', 'loadstop', 'exit'], 'the events');
  });

  E2E.check('a page opened hidden loads unseen, then show and hide keep the session', async function () {
    const s = session('/page1.html', 'hidden=yes');
    await waitForEvent(s, 'loadstop');
    const unseen = await widget('tsr-inappbrowser');
    expect(!unseen.found || !unseen.visible, 'nothing shown: ' + JSON.stringify(unseen));
    s.ref.show();
    await waitForWidget('tsr-inappbrowser', function (w) { return w.visible && w.mapped; }, 'the window to show');
    s.ref.hide();
    await waitForWidget('tsr-inappbrowser', function (w) { return !w.visible; }, 'the window to hide');
    s.ref.show();
    await waitForWidget('tsr-inappbrowser', function (w) { return w.visible; }, 'the window to show again');
    expectJson(s.types(), ['loadstart', 'loadstop'], 'no exit while hidden');
    await closeSession(s);
  });

  E2E.check('a second open reuses the browser and its events go to the new call', async function () {
    const first = session('/page1.html');
    await waitForEvent(first, 'loadstop');
    const second = session('/page2.html');
    await waitForEvent(second, 'loadstop');
    expect((await widget('tsr-inappbrowser')).count === 1, 'one browser window');
    expectJson(await run('document.title', second), ['Page Two'], 'the page in it');
    await closeSession(second);
    await E2E.delay(300);
    expectJson(first.types(), ['loadstart', 'loadstop'], 'the first call heard nothing more');
    expectJson(second.types(), ['loadstart', 'loadstop', 'exit'], 'the second call');
  });

  E2E.check('the browsed page\'s panels are titled with the application\'s name and answer it', async function () {
    const s = session('/page1.html');
    await waitForEvent(s, 'loadstop');
    const alerted = run('alert("Hello there"); "after"', s);
    await waitForWidget('tsr-inappbrowser-panel', function (w) { return w.mapped; }, 'the alert');
    await E2E.delay(300);
    await probe('screenshot', ['tsr-inappbrowser-panel', S.screens + '/inappbrowser-alert.png']);
    const panel = await answerPanel('ok');
    expectJson(panel, { title: S.displayName, message: 'Hello there' }, 'the alert');
    expectJson(await alerted, ['after'], 'the page went on');
    for (const [button, text, expected] of [
      ['cancel', undefined, false], ['ok', undefined, true]]) {
      const asked = run('confirm("Sure?")', s);
      await answerPanel(button, text);
      expectJson(await asked, [expected], 'confirm with ' + button);
    }
    for (const [button, text, expected] of [
      ['ok', 'typed', 'typed'], ['ok', undefined, 'default'], ['cancel', 'ignored', null]]) {
      const asked = run('prompt("Name?", "default")', s);
      const shown = await answerPanel(button, text);
      expect(shown.message === 'Name?', 'the prompt\'s message: ' + JSON.stringify(shown));
      expectJson(await asked, [expected], 'prompt with ' + button);
    }
    await closeSession(s);
  });

  E2E.check('clean-up options remove cookies before the first load', async function () {
    async function visit(path, options) {
      const s = session(path, options);
      await waitForEvent(s, 'loadstop');
      await closeSession(s);
    }
    await visit('/setcookie?name=kept&persist=1');
    await visit('/setcookie?name=session');
    await visit('/echo-cookie?who=before');
    const before = await recordedCookies('before');
    expect(before.indexOf('kept=1') >= 0 && before.indexOf('session=1') >= 0, 'before: ' + before);
    await visit('/echo-cookie?who=sessionclear', 'clearsessioncache=yes');
    const afterSession = await recordedCookies('sessionclear');
    expect(afterSession.indexOf('kept=1') >= 0 && afterSession.indexOf('session=1') < 0, 'session clean-up: ' + afterSession);
    await visit('/echo-cookie?who=cacheclear', 'clearcache=yes');
    expectJson(await recordedCookies('cacheclear'), '', 'cookie clean-up');
    await visit('/setcookie?name=again&persist=1');
    await visit('/echo-cookie?who=dataclear', 'cleardata=yes');
    expectJson(await recordedCookies('dataclear'), '', 'data clean-up');
  });

  E2E.check('toolbar layouts', async function () {
    const layouts = [
      { name: 'default', options: '', toolbar: 'bottom', closeFirst: true, location: true },
      { name: 'left-to-right', options: 'lefttoright=yes', toolbar: 'bottom', closeFirst: false, location: true },
      { name: 'no-navigation', options: 'hidenavigationbuttons=yes', toolbar: 'bottom', navigation: false, location: true },
      { name: 'no-navigation-left-to-right', options: 'hidenavigationbuttons=yes,lefttoright=yes', toolbar: 'bottom',
        navigation: false, location: true },
      { name: 'top-colours-caption', toolbar: 'top', closeFirst: true, location: true, caption: 'Close',
        options: 'toolbarposition=top,toolbarcolor=#2e7d32,toolbartranslucent=no,closebuttoncaption=Close,' +
          'closebuttoncolor=#ffeb3b,navigationbuttoncolor=#ffffff' },
      { name: 'no-location', options: 'location=no', toolbar: 'bottom', closeFirst: true, location: false },
      { name: 'no-toolbar', options: 'toolbar=no', toolbar: null, location: true },
    ];
    for (const layout of layouts) {
      const s = session('/layout.html', layout.options);
      await waitForEvent(s, 'loadstop');
      if (layout.name === 'default') {
        // One step on, so the back button has somewhere to go.
        await run("location.href = '/layout.html?again'; 'going'", s);
        await waitForEvent(s, 'loadstop', 2);
      }
      await waitForWidget('tsr-inappbrowser', function (w) { return w.mapped; }, 'the window');
      await E2E.delay(400);
      const window = await widget('tsr-inappbrowser');
      const view = await widget('tsr-inappbrowser-webview');
      const toolbar = await widget('tsr-inappbrowser-toolbar');
      const location = await widget('tsr-inappbrowser-location');
      const close = await widget('tsr-inappbrowser-close');
      const back = await widget('tsr-inappbrowser-back');
      const forward = await widget('tsr-inappbrowser-forward');
      const H = window.height;
      const what = layout.name + ': ' + JSON.stringify({ window: window, view: view, toolbar: toolbar, location: location });
      const bars = (layout.toolbar ? 44 : 0) + (layout.location ? 21 : 0);
      expect(view.height === H - bars, 'web view height, ' + what);
      expect(view.y === (layout.toolbar === 'top' ? 44 : 0), 'web view top, ' + what);
      if (layout.toolbar) {
        expect(toolbar.visible && toolbar.y === (layout.toolbar === 'top' ? 0 : H - 44), 'toolbar, ' + what);
        expect(close.text === (layout.caption || 'Done'), 'close caption ' + close.text);
        if (layout.navigation === false) {
          expect(!back.visible && !forward.visible, 'no navigation buttons, ' + layout.name);
        } else {
          expect(back.text === '\u25c4' && forward.text === '\u25ba' && back.x < forward.x, 'navigation buttons, ' + layout.name);
          expect(layout.closeFirst ? close.x < back.x : close.x > forward.x, 'close button side, ' + layout.name);
          expect(back.sensitive === (layout.name === 'default') && !forward.sensitive, 'buttons follow the history, '
            + layout.name + ': ' + JSON.stringify([back, forward]));
        }
      } else {
        expect(!toolbar.visible, 'no toolbar, ' + what);
      }
      if (layout.location) {
        const expectedY = layout.toolbar === 'bottom' ? H - 65 : H - 21;
        const shownURL = layout.name === 'default' ? S.base + '/layout.html?again' : s.url;
        expect(location.visible && location.y === expectedY && location.text === shownURL, 'location bar, ' + what);
      } else {
        expect(!location.visible, 'no location bar, ' + what);
      }
      await probe('screenshot', ['tsr-inappbrowser', S.screens + '/inappbrowser-' + layout.name + '.png']);
      await closeSession(s);
    }
  });

  E2E.check('the sheet opens, loads, shows where it is and closes once', async function () {
    expect(await sheet.isAvailable(), 'the sheet is available');
    const events = [];
    await sheet.show({ url: S.base + '/page1.html', animated: true, barColor: '#1565c0', controlTintColor: '#ffffff' },
      function (e) { events.push(e.event); });
    await E2E.waitFor(function () { return events.indexOf('loaded') >= 0; }, 'loaded');
    const window = await waitForWidget('tsr-safariview', function (w) { return w.visible && w.mapped; }, 'the sheet');
    expect(window.modal, 'the sheet is modal');
    const address = await widget('tsr-safariview-address');
    expect(address.text === 'Not secure \u2014 127.0.0.1', 'the address line: ' + address.text);
    await E2E.delay(400);
    await probe('screenshot', ['tsr-safariview', S.screens + '/safariview.png']);
    await probe('click', ['tsr-safariview-done']);
    await E2E.waitFor(function () { return events.indexOf('closed') >= 0; }, 'closed');
    await waitForWidget('tsr-safariview', function (w) { return !w.visible; }, 'the sheet to go');
    await sheet.hide();
    await E2E.delay(300);
    expectJson(events, ['opened', 'loaded', 'closed'], 'the events');
  });

  E2E.check('the sheet refuses what is no web address', async function () {
    let error = null;
    await sheet.show({ url: 'ftp://example.org/' }).catch(function (e) { error = e.message; });
    expect(error === 'url must start with http or https', 'the error: ' + error);
  });

  E2E.check('a hidden sheet loads unseen and hide removes it', async function () {
    const events = [];
    await sheet.show({ url: S.base + '/page2.html', hidden: true }, function (e) { events.push(e.event); });
    await E2E.waitFor(function () { return events.indexOf('loaded') >= 0; }, 'loaded');
    const window = await widget('tsr-safariview');
    expect(!window.visible, 'no sheet shown: ' + JSON.stringify(window));
    await sheet.hide();
    await E2E.delay(200);
    expectJson(events, ['opened', 'loaded'], 'the events');
  });

  E2E.check('the sheet keeps cookies apart from the application\'s', async function () {
    async function sheetVisit(path) {
      const events = [];
      await sheet.show({ url: S.base + path }, function (e) { events.push(e.event); });
      await E2E.waitFor(function () { return events.indexOf('loaded') >= 0; }, 'loaded ' + path);
      await probe('click', ['tsr-safariview-done']);
      await E2E.waitFor(function () { return events.indexOf('closed') >= 0; }, 'closed ' + path);
    }
    async function browserVisit(path) {
      const s = session(path);
      await waitForEvent(s, 'loadstop');
      await closeSession(s);
    }
    await browserVisit('/setcookie?name=iabcookie&persist=1');
    await sheetVisit('/setcookie?name=sheetcookie&persist=1');
    await sheetVisit('/echo-cookie?who=sheet');
    await browserVisit('/echo-cookie?who=iab');
    const inSheet = await recordedCookies('sheet');
    const inBrowser = await recordedCookies('iab');
    expect(inSheet.indexOf('sheetcookie=1') >= 0 && inSheet.indexOf('iabcookie') < 0, 'the sheet sent ' + inSheet);
    expect(inBrowser.indexOf('iabcookie=1') >= 0 && inBrowser.indexOf('sheetcookie') < 0, 'the browser sent ' + inBrowser);
  });

  E2E.run({ timeoutMs: 40000 });
})();
