/*
 * Helpers shared by the end-to-end test pages. A page registers named checks with
 * E2E.check(name, asyncBody) and starts them with E2E.run() once the bridge is ready. Each
 * check prints "PASS <name>" or "FAIL <name>: <why>" with console.log, which the program
 * writes to standard output as "console: ..."; the run ends with
 * "DONE <passed> passed, <failed> failed" and, unless told otherwise, asks the test probe
 * to quit the program. Lines starting with "STEP " tell the test driver where the page is,
 * for checks whose outcome only shows in the native log.
 */
(function () {
  'use strict';

  const CHECK_TIMEOUT_MS = 10000;
  const checks = [];

  function report(line) {
    console.log(line);
  }

  function expect(condition, why) {
    if (!condition) {
      throw new Error(why);
    }
  }

  // JSON text with the keys of every object sorted: objects are unordered, and native code
  // is free to write their keys in another order.
  function canonicalJson(value) {
    return JSON.stringify(value, function (key, inner) {
      if (inner && typeof inner === 'object' && !Array.isArray(inner)) {
        const sorted = {};
        for (const name of Object.keys(inner).sort()) {
          sorted[name] = inner[name];
        }
        return sorted;
      }
      return inner;
    });
  }

  function expectJson(actual, expected, what) {
    const a = canonicalJson(actual);
    const e = canonicalJson(expected);
    expect(a === e, what + ' is ' + a + ', expected ' + e);
  }

  function delay(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // Calls a plugin action; resolves with { ok, value } once its first result arrives.
  function call(service, action, args) {
    return new Promise(function (resolve) {
      tessara.exec(function (value) { resolve({ ok: true, value: value }); },
        function (value) { resolve({ ok: false, value: value }); }, service, action, args || []);
    });
  }

  // Calls a plugin action that must succeed; resolves with its value.
  async function callOk(service, action, args) {
    const result = await call(service, action, args);
    expect(result.ok, service + '.' + action + ' failed: ' + JSON.stringify(result.value));
    return result.value;
  }

  // Resolves once the predicate holds, checking every 10 ms; rejects after the timeout.
  async function waitFor(predicate, what, timeoutMs) {
    const until = Date.now() + (timeoutMs || 5000);
    while (!predicate()) {
      if (Date.now() > until) {
        throw new Error('timed out waiting for ' + what);
      }
      await delay(10);
    }
  }

  // The page runs before the program shows it: the web view stays hidden until the first
  // load has finished, and a hidden view takes no clicks.
  function whenVisible() {
    return waitFor(function () { return document.visibilityState === 'visible'; }, 'the page to be shown');
  }

  const deviceReady = new Promise(function (resolve) {
    document.addEventListener('deviceready', resolve);
  });

  function check(name, body) {
    checks.push({ name: name, body: body });
  }

  function withTimeout(promise, ms) {
    let timer;
    const timeout = new Promise(function (resolve, reject) {
      timer = setTimeout(function () { reject(new Error('timed out after ' + ms + ' ms')); }, ms);
    });
    return Promise.race([promise, timeout]).finally(function () { clearTimeout(timer); });
  }

  function finish() {
    tessara.exec(null, null, 'TestProbe', 'finish', []);
  }

  async function run(options) {
    const settings = options || {};
    await deviceReady;
    let passed = 0;
    let failed = 0;
    for (const entry of checks) {
      try {
        await withTimeout(Promise.resolve().then(entry.body), settings.timeoutMs || CHECK_TIMEOUT_MS);
        passed++;
        report('PASS ' + entry.name);
      } catch (e) {
        failed++;
        report('FAIL ' + entry.name + ': ' + (e && e.message ? e.message : e));
      }
    }
    report('DONE ' + passed + ' passed, ' + failed + ' failed');
    if (settings.finish !== false) {
      finish();
    }
  }

  window.E2E = {
    check: check,
    run: run,
    finish: finish,
    expect: expect,
    expectJson: expectJson,
    delay: delay,
    call: call,
    callOk: callOk,
    waitFor: waitFor,
    whenVisible: whenVisible,
    step: function (text) { report('STEP ' + text); },
    deviceReady: deviceReady,
  };
})();
