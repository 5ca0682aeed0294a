/*
 * Self-test of the page-side bridge script. It plays the native side through a fake script
 * message handler that records every posted command, and answers by evaluating the same script
 * texts native code evaluates. One line per check: "PASS <name>" or "FAIL <name>: <why>", then
 * "DONE <passed> passed, <failed> failed".
 */
(function () {
  'use strict';

  const CHECK_TIMEOUT_MS = 5000;
  const checks = [];
  let passed = 0;
  let failed = 0;

  function report(line) {
    console.log(line);
    const log = document.getElementById('log');
    if (log) {
      log.textContent += line + '\n';
    }
  }

  function check(name, body) {
    checks.push({ name: name, body: body });
  }

  function expect(condition, why) {
    if (!condition) {
      throw new Error(why);
    }
  }

  function expectJson(actual, expected, what) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    expect(a === e, what + ' is ' + a + ', expected ' + e);
  }

  function bytesOf(buffer) {
    return Array.from(new Uint8Array(buffer));
  }

  function delay(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // The fake native side. Posted messages are copied at once, as the real handler serialises
  // them when postMessage is called. WebKit's own window.webkit and its messageHandlers are
  // read-only, so they are only created when the view registered no handler at all; otherwise
  // the fake is added to WebKit's messageHandlers object, which this page then keeps referenced
  // because WebKit drops that object, and the fake with it, once nothing refers to it.
  const posted = [];
  // How each message travelled: 'text' (the command's JSON text) or 'array'.
  const postedForms = [];
  const realHandlerPresent = !!(window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.tessara);
  let fakeHandlerHost = null;
  if (!realHandlerPresent) {
    if (!window.webkit) {
      window.webkit = {};
    }
    if (!window.webkit.messageHandlers) {
      window.webkit.messageHandlers = {};
    }
    fakeHandlerHost = window.webkit.messageHandlers;
    fakeHandlerHost.tessara = {
      postMessage: function (message) {
        postedForms.push(typeof message === 'string' ? 'text' : 'array');
        posted.push(typeof message === 'string' ? JSON.parse(message) : JSON.parse(JSON.stringify(message)));
      },
    };
  }

  function takePosted() {
    postedForms.length = 0;
    return posted.splice(0);
  }

  // Indirect eval runs in global scope and yields the completion value, like the web view's
  // script evaluation does.
  const evaluate = eval;

  function sendResult(callbackId, status, message, keepCallback) {
    const encoded = JSON.stringify([message === undefined ? null : message]).slice(1, -1);
    return evaluate("tessara.require('tessara/exec').nativeCallback('" + callbackId + "'," +
      status + ',' + encoded + ',' + (keepCallback ? 1 : 0) + ', 1)');
  }

  function evalJs(script) {
    return evaluate("try{tessara.require('tessara/exec').nativeEvalAndFetch(function(){" + script +
      "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};");
  }

  // Runs one exec call and returns the callback id it posted.
  function call(service, action, args, success, fail) {
    tessara.exec(success || function () {}, fail || function () {}, service, action, args);
    const sent = takePosted();
    expect(sent.length === 1, 'exec posted ' + sent.length + ' messages, expected 1');
    return sent[0][0];
  }

  // Listeners and hooks that must be in place before the document finishes parsing.
  const readyLog = [];
  let resolveReady;
  const deviceReady = new Promise(function (resolve) { resolveReady = resolve; });
  tessara.onDeviceReady(function () {
    readyLog.push('hook');
    return delay(20).then(function () { readyLog.push('hook settled'); });
  });
  document.addEventListener('deviceready', function (event) {
    readyLog.push('deviceready ' + event.type + ' ' + document.readyState);
    resolveReady();
  });

  check('globals', function () {
    expect(window.webkit.messageHandlers === fakeHandlerHost, 'the fake message handler was replaced');
    expect(tessara.platformId === 'linux', 'platformId is ' + tessara.platformId);
    expect(/^\d+\.\d+\.\d+$/.test(tessara.version), 'version is ' + tessara.version);
    expect(tessara.require('tessara/exec') === tessara.exec, 'require("tessara/exec") is not tessara.exec');
    expect(tessara.require('tessara') === tessara, 'require("tessara") is not the global');
    const exec = tessara.require('tessara/exec');
    for (const name of ['nativeCallback', 'nativeEvalAndFetch', 'nativeFetchMessages']) {
      expect(typeof exec[name] === 'function', 'exec.' + name + ' is ' + typeof exec[name]);
    }
    expect(tessara.plugins.Keyboard.isVisible === false, 'Keyboard.isVisible does not start false');
    tessara.plugins.Keyboard.isVisible = true;
    expect(tessara.plugins.Keyboard.isVisible === true, 'Keyboard.isVisible is not writable');
    tessara.plugins.Keyboard.isVisible = false;
    expect(typeof window.LumenStopScroll.fire === 'function', 'LumenStopScroll.fire is missing');
    window.LumenStopScroll.fire();
    const here = location.href.replace(/[?#].*$/, '');
    expect(tessara.pathPrefix === here.slice(0, here.lastIndexOf('/') + 1),
      'pathPrefix is "' + tessara.pathPrefix + '" for page ' + here);
  });

  check('module system', function () {
    let runs = 0;
    tessara.define('selftest/counter', function (require, exports, module) {
      runs++;
      module.exports = { exec: require('tessara/exec') };
    });
    const first = tessara.require('selftest/counter');
    expect(first === tessara.require('selftest/counter') && runs === 1, 'factory ran ' + runs + ' times');
    expect(first.exec === tessara.exec, 'a module could not require another');
    let threw = false;
    try { tessara.require('selftest/missing'); } catch (e) { threw = true; }
    expect(threw, 'require of an undefined module did not throw');
    threw = false;
    try { tessara.define('selftest/counter', function () {}); } catch (e) { threw = true; }
    expect(threw, 'defining a module twice did not throw');
    let attempts = 0;
    tessara.define('selftest/flaky', function (require, exports) {
      if (++attempts === 1) {
        throw new Error('first attempt fails');
      }
      exports.ok = true;
    });
    threw = false;
    try { tessara.require('selftest/flaky'); } catch (e) { threw = true; }
    expect(threw && tessara.require('selftest/flaky').ok === true,
      'a module whose factory threw could not be required again');
  });

  check('exec posts one command per call', function () {
    tessara.exec(function () {}, function () {}, 'Echo', 'echo', [1, 'two', { three: 3 }, null]);
    tessara.exec(null, null, 'Echo', 'echo');
    const sent = takePosted();
    expect(sent.length === 2, 'posted ' + sent.length + ' messages, expected 2');
    expect(sent[0].length === 4 && /^Echo\d+$/.test(sent[0][0]), 'first command is ' + JSON.stringify(sent[0]));
    expectJson(sent[0].slice(1), ['Echo', 'echo', [1, 'two', { three: 3 }, null]], 'first command body');
    expectJson(sent[1], ['INVALID', 'Echo', 'echo', []], 'command without callbacks');
  });

  check('callback ids are valid for native code', function () {
    const cases = [
      { service: 'File', prefix: 'File' },
      { service: 'My Service/ü"\'<>', prefix: 'MyService' },
      { service: 'a.b_c-d', prefix: 'a.b_c-d' },
      { service: 'X'.repeat(300), prefix: 'X' },
    ];
    const seen = new Set();
    for (const c of cases) {
      const id = call(c.service, 'act', []);
      expect(/^[A-Za-z0-9._-]{1,100}$/.test(id), 'id "' + id + '" for service "' + c.service + '" is not valid');
      expect(id.startsWith(c.prefix), 'id "' + id + '" does not start with ' + c.prefix);
      expect(!seen.has(id), 'id "' + id + '" was handed out twice');
      seen.add(id);
    }
  });

  check('results are routed by callback id', function () {
    const got = [];
    const first = call('Echo', 'echo', [], function (m) { got.push('first ' + m); });
    const second = call('Echo', 'echo', [], function (m) { got.push('second ' + m); });
    sendResult(second, 1, 'b', false);
    sendResult(first, 1, 'a', false);
    sendResult('Echo-unknown-id', 1, 'stray', false);
    expectJson(got, ['second b', 'first a'], 'deliveries');
  });

  check('status picks the callback', function () {
    const cases = [
      { status: 1, message: 'ok', expected: ['success', 'ok'] },
      { status: 0, message: null, expected: [] },
      { status: 9, message: 'broken', expected: ['fail', 'broken'] },
      { status: 2, message: { code: 5 }, expected: ['fail', { code: 5 }] },
      { status: 7, message: null, expected: ['fail', null] },
      { status: 1, message: false, expected: ['success', false] },
    ];
    for (const c of cases) {
      const got = [];
      const id = call('Echo', 'status', [],
        function (m) { got.push('success', m); }, function (m) { got.push('fail', m); });
      sendResult(id, c.status, c.message, false);
      sendResult(id, 1, 'after', false);
      expectJson(got, c.expected, 'status ' + c.status + ' delivered');
    }
  });

  check('keep-callback streams', function () {
    const got = [];
    const id = call('Stream', 'watch', [], function (m) { got.push(m); }, function (m) { got.push('error ' + m); });
    sendResult(id, 1, 'one', true);
    sendResult(id, 0, null, true);
    sendResult(id, 9, 'hiccup', true);
    sendResult(id, 1, 'two', true);
    sendResult(id, 1, 'last', false);
    sendResult(id, 1, 'too late', false);
    expectJson(got, ['one', 'error hiccup', 'two', 'last'], 'stream');

    const quiet = [];
    const ended = call('Stream', 'watch', [], function (m) { quiet.push(m); });
    sendResult(ended, 0, null, false);
    sendResult(ended, 1, 'after no-result', false);
    expectJson(quiet, [], 'a no-result without keep-callback kept the callbacks');
  });

  check('a command goes out as its JSON text, one with byte buffers as the array', function () {
    const cyclic = { name: 'loop' };
    cyclic.self = cyclic;
    const cases = [
      { args: ['text', 1, { a: [true, null] }], form: 'text' },
      { args: [], form: 'text' },
      { args: ['x', new Uint8Array([1, 2])], form: 'array' },
      { args: [{ TSRType: 'ArrayBuffer', data: 'AQI=' }], form: 'array' },
      { args: [{ nested: new Uint8Array([1]) }], form: 'text' },
      { args: [cyclic], form: 'array' },
      { args: [10n], form: 'array' },
    ];
    for (const c of cases) {
      postedForms.length = 0;
      let threw = null;
      try {
        tessara.exec(function () {}, null, 'Echo', 'echo', c.args);
      } catch (e) {
        // The fake copies what it is given through JSON, which takes neither a cycle nor a
        // BigInt; the web view copies both.
        threw = e;
      }
      expect(postedForms.length === 1 && postedForms[0] === c.form,
        'arguments ' + String(c.args.map(function (a) { return typeof a; })) + ' went out as ' + postedForms + (threw ? ' (' + threw + ')' : ''));
      posted.splice(0);
    }
  });

  check('binary arguments go out as Base64', function () {
    const bytes = new Uint8Array([0, 1, 2, 253, 254, 255, 10, 65]);
    tessara.exec(function () {}, null, 'Bin', 'write', [
      bytes.buffer,
      bytes.subarray(2, 5),
      new DataView(bytes.buffer, 6, 2),
      new Uint16Array([0x0102]),
      'text',
      { nested: 'stays' },
    ]);
    const args = takePosted()[0][3];
    expectJson(args[0], { TSRType: 'ArrayBuffer', data: 'AAEC/f7/CkE=' }, 'ArrayBuffer argument');
    expectJson(args[1], { TSRType: 'ArrayBuffer', data: 'Av3+' }, 'typed array view argument');
    expectJson(args[2], { TSRType: 'ArrayBuffer', data: 'CkE=' }, 'DataView argument');
    const wide = new Uint8Array(new Uint16Array([0x0102]).buffer);
    expectJson(args[3], { TSRType: 'ArrayBuffer', data: btoa(String.fromCharCode(wide[0], wide[1])) },
      'Uint16Array argument');
    expectJson(args.slice(4), ['text', { nested: 'stays' }], 'other arguments');
  });

  check('binary results come in as ArrayBuffer', function () {
    const got = [];
    const id = call('Bin', 'read', [], function (m) { got.push(m); });
    sendResult(id, 1, { TSRType: 'ArrayBuffer', data: 'AAEC/f7/CkE=' }, true);
    sendResult(id, 1, { TSRType: 'ArrayBuffer', data: '' }, true);
    sendResult(id, 1, { TSRType: 'ArrayBuffer' }, false);
    expect(got[0] instanceof ArrayBuffer, 'result is ' + Object.prototype.toString.call(got[0]));
    expectJson(bytesOf(got[0]), [0, 1, 2, 253, 254, 255, 10, 65], 'bytes');
    expect(got[1] instanceof ArrayBuffer && got[1].byteLength === 0, 'empty data is not an empty ArrayBuffer');
    expectJson(got[2], { TSRType: 'ArrayBuffer' }, 'object without data');
  });

  check('large binary round trip', function () {
    const size = 3 * 1024 * 1024 + 1;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; ++i) {
      bytes[i] = (i * 31 + (i >> 8)) & 0xff;
    }
    let echoed = null;
    tessara.exec(function (m) { echoed = m; }, null, 'Bin', 'echo', [bytes]);
    const command = takePosted()[0];
    const data = command[3][0].data;
    expect(data.length === 4 * Math.ceil(size / 3), 'Base64 text has length ' + data.length);
    sendResult(command[0], 1, command[3][0], false);
    expect(echoed instanceof ArrayBuffer && echoed.byteLength === size, 'echoed buffer has the wrong size');
    const back = new Uint8Array(echoed);
    for (let i = 0; i < size; ++i) {
      expect(back[i] === bytes[i], 'byte ' + i + ' is ' + back[i] + ', expected ' + bytes[i]);
    }
  });

  check('multipart results are spread', function () {
    let args = null;
    let failArgs = null;
    const id = call('Multi', 'get', [], function () { args = Array.from(arguments); });
    sendResult(id, 1, { TSRType: 'MultiPart', messages: [
      'text', { TSRType: 'ArrayBuffer', data: 'AQID' }, 42, { a: [1] }, null,
    ] }, false);
    expect(args !== null && args.length === 5, 'success got ' + (args && args.length) + ' arguments');
    expect(args[1] instanceof ArrayBuffer, 'second part is not an ArrayBuffer');
    expectJson([args[0], bytesOf(args[1]), args[2], args[3], args[4]],
      ['text', [1, 2, 3], 42, { a: [1] }, null], 'parts');
    const failing = call('Multi', 'get', [], null, function () { failArgs = Array.from(arguments); });
    sendResult(failing, 9, { TSRType: 'MultiPart', messages: ['why', 7] }, false);
    expectJson(failArgs, ['why', 7], 'error parts');
  });

  check('commands issued during a callback come back as one batch', function () {
    const id = call('Echo', 'echo', [], function () {
      // The batch carries the arguments as they were when exec was called.
      const args = [1];
      tessara.exec(function () {}, null, 'Echo', 'echo', args);
      args[0] = 'changed';
      const bytes = new Uint8Array([255]);
      const binaryArgs = [bytes];
      tessara.exec(null, null, 'Other', 'go', binaryArgs);
      bytes[0] = 0;
      expect(binaryArgs[0] === bytes, 'exec changed the page\'s own argument array');
      expect(posted.length === 0, 'exec posted during a native callback');
    });
    const batch = sendResult(id, 1, 'x', false);
    expect(typeof batch === 'string', 'callback returned ' + typeof batch);
    const commands = JSON.parse(batch);
    expect(commands.length === 2 && /^Echo\d+$/.test(commands[0][0]), 'batch is ' + batch);
    expectJson(commands[0].slice(1), ['Echo', 'echo', [1]], 'first batched command');
    expectJson(commands[1], ['INVALID', 'Other', 'go', [{ TSRType: 'ArrayBuffer', data: '/w==' }]],
      'second batched command');
    expect(tessara.exec.nativeFetchMessages() === '', 'the batch was left in the queue');

    tessara.exec(null, null, 'Echo', 'afterwards', []);
    expect(takePosted().length === 1, 'exec did not post again after the callback returned');
  });

  check('nothing queued means no batch', function () {
    const id = call('Echo', 'echo', [], function () {});
    expect(sendResult(id, 1, 'x', false) === undefined, 'callback without commands returned something');
    expect(sendResult('Echo-unknown', 1, 'x', false) === undefined, 'unknown id returned something');
    expect(evalJs('tessara.fireDocumentEvent("selftest-nothing");') === undefined,
      'nativeEvalAndFetch without commands returned something');
    expect(tessara.exec.nativeFetchMessages() === '', 'fetch on an empty queue is not ""');
  });

  check('nested native calls return one batch at the outermost', function () {
    let inner = 'not called';
    const id = call('Echo', 'echo', [], function () {
      tessara.exec(null, null, 'Echo', 'second', []);
    });
    const batch = tessara.exec.nativeEvalAndFetch(function () {
      tessara.exec(null, null, 'Echo', 'first', []);
      inner = sendResult(id, 1, 'x', false);
      tessara.exec(null, null, 'Echo', 'third', []);
    });
    expect(inner === undefined, 'inner call returned ' + inner);
    expectJson(JSON.parse(batch).map(function (c) { return c[2]; }), ['first', 'second', 'third'], 'batch order');
    expect(posted.length === 0, 'commands were posted as well as batched');
  });

  check('nativeFetchMessages drains the queue', function () {
    let fetched = null;
    const rest = tessara.exec.nativeEvalAndFetch(function () {
      tessara.exec(null, null, 'Echo', 'a', []);
      tessara.exec(null, null, 'Echo', 'b', []);
      fetched = tessara.exec.nativeFetchMessages();
      expect(tessara.exec.nativeFetchMessages() === '', 'second fetch is not ""');
    });
    expectJson(JSON.parse(fetched).map(function (c) { return c[2]; }), ['a', 'b'], 'fetched actions');
    expect(rest === undefined, 'the outer call returned the fetched commands again: ' + rest);
  });

  check('exceptions in nativeEvalAndFetch reach the caller and lose no command', function () {
    let caught = null;
    try {
      tessara.exec.nativeEvalAndFetch(function () {
        tessara.exec(null, null, 'Echo', 'before-throw', []);
        throw new Error('boom');
      });
    } catch (e) {
      caught = e;
    }
    expect(caught && caught.message === 'boom', 'exception did not reach the caller');
    const sent = takePosted();
    expect(sent.length === 1 && sent[0][2] === 'before-throw', 'queued command was not posted: ' + JSON.stringify(sent));
    tessara.exec(null, null, 'Echo', 'after-throw', []);
    expect(takePosted().length === 1, 'exec stayed in queueing mode after the exception');
  });

  check('a throwing page callback is contained', function () {
    const errors = [];
    const originalError = console.error;
    console.error = function () { errors.push(Array.from(arguments).join(' ')); };
    let batch;
    try {
      const id = call('Echo', 'echo', [], function () {
        tessara.exec(null, null, 'Echo', 'queued-before-throw', []);
        throw new Error('page bug');
      });
      batch = sendResult(id, 1, 'x', false);
    } finally {
      console.error = originalError;
    }
    expect(errors.length === 1 && errors[0].indexOf('page bug') >= 0, 'console.error got ' + JSON.stringify(errors));
    expect(batch && JSON.parse(batch)[0][2] === 'queued-before-throw', 'batch is ' + batch);
    let later = null;
    const next = call('Echo', 'echo', [], function (m) { later = m; });
    sendResult(next, 1, 'still working', false);
    expect(later === 'still working', 'bridge stopped delivering after a callback threw');
  });

  check('without a message handler exec fails the call instead of throwing', function () {
    const fake = fakeHandlerHost.tessara;
    delete fakeHandlerHost.tessara;
    const errors = [];
    const originalError = console.error;
    console.error = function () { errors.push(Array.from(arguments).join(' ')); };
    let failedWith = null;
    let succeeded = false;
    try {
      tessara.exec(function () { succeeded = true; }, function (m) { failedWith = m; }, 'Echo', 'lost', []);
    } finally {
      console.error = originalError;
      fakeHandlerHost.tessara = fake;
    }
    expect(errors.length === 1 && errors[0].indexOf('Echo.lost') >= 0, 'console.error got ' + JSON.stringify(errors));
    expect(failedWith === null, 'the error callback ran before exec returned');
    return delay(20).then(function () {
      expect(typeof failedWith === 'string' && failedWith.indexOf('Echo.lost') >= 0 && !succeeded,
        'error callback got ' + failedWith);
    });
  });

  check('document events', function () {
    const got = [];
    function listener(event) {
      got.push([event.type, event.answer, event.detail && event.detail.answer]);
    }
    document.addEventListener('selftest-resume', listener);
    document.addEventListener('pause', listener);
    tessara.fireDocumentEvent('selftest-resume', { answer: 42, type: 'ignored' });
    evalJs("tessara.fireDocumentEvent('pause', null, true);");
    expect(got.length === 2, 'pause listener did not run before the call returned');
    document.removeEventListener('selftest-resume', listener);
    document.removeEventListener('pause', listener);
    expectJson(got, [['selftest-resume', 42, 42], ['pause', null, null]], 'events');
  });

  check('window events and the keyboard flag', function () {
    const got = [];
    function listener(event) {
      got.push([event.type, event.keyboardHeight, tessara.plugins.Keyboard.isVisible]);
    }
    window.addEventListener('native.keyboardshow', listener);
    window.addEventListener('native.keyboardhide', listener);
    evalJs("tessara.plugins.Keyboard.isVisible = true; tessara.fireWindowEvent('native.keyboardshow', { 'keyboardHeight': 291.5 }); ");
    evalJs("tessara.plugins.Keyboard.isVisible = false; tessara.fireWindowEvent('native.keyboardhide'); ");
    window.removeEventListener('native.keyboardshow', listener);
    window.removeEventListener('native.keyboardhide', listener);
    expectJson(got, [['native.keyboardshow', 291.5, true], ['native.keyboardhide', null, false]], 'events');
  });

  check('deviceready fires once, after the document and the hooks, and is sticky', function () {
    const timeout = delay(CHECK_TIMEOUT_MS - 1000).then(function () { throw new Error('deviceready never fired'); });
    return Promise.race([deviceReady, timeout]).then(function () {
      expect(readyLog[0] === 'hook' && readyLog[1] === 'hook settled', 'order was ' + JSON.stringify(readyLog));
      expect(/^deviceready deviceready (interactive|complete)$/.test(readyLog[2]), 'fired as ' + readyLog[2]);
      let threw = false;
      try { tessara.onDeviceReady(function () {}); } catch (e) { threw = true; }
      expect(threw, 'a hook registered after deviceready was accepted');

      const late = [];
      document.addEventListener('deviceready', function (event) { late.push('function ' + event.type); });
      document.addEventListener('deviceready', { handleEvent: function (event) { late.push('object ' + event.type); } });
      window.handleOpenURL = function (url) { late.push('url ' + url); };
      evaluate("document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { handleOpenURL(\"selftest://open?x=1\");}});");
      expect(late.length === 0, 'a late listener was called synchronously');
      return delay(50).then(function () {
        delete window.handleOpenURL;
        expectJson(late, ['function deviceready', 'object deviceready', 'url selftest://open?x=1'], 'late listeners');
        expect(readyLog.length === 3, 'deviceready fired ' + (readyLog.length - 2) + ' times');
      });
    });
  });

  check('loading the script twice keeps the first instance', function () {
    const before = tessara;
    let got = null;
    const id = call('Echo', 'echo', [], function (m) { got = m; });
    return new Promise(function (resolve, reject) {
      const again = document.createElement('script');
      again.src = 'tessara.js';
      again.onload = resolve;
      again.onerror = function () { reject(new Error('could not load tessara.js again')); };
      document.head.appendChild(again);
    }).then(function () {
      expect(window.tessara === before, 'the global was replaced');
      sendResult(id, 1, 'kept', false);
      expect(got === 'kept', 'a callback registered before the second load was lost');
    });
  });

  function withTimeout(promise) {
    let timer;
    const guard = new Promise(function (resolve, reject) {
      timer = setTimeout(function () { reject(new Error('timed out after ' + CHECK_TIMEOUT_MS + ' ms')); },
        CHECK_TIMEOUT_MS);
    });
    return Promise.race([promise, guard]).finally(function () { clearTimeout(timer); });
  }

  async function runChecks() {
    if (realHandlerPresent) {
      report('FAIL setup: the view has a real "tessara" message handler, but this page must play the native side itself');
      report('DONE 0 passed, 1 failed');
      return;
    }
    for (const c of checks) {
      takePosted();
      try {
        await withTimeout(Promise.resolve().then(c.body));
        passed++;
        report('PASS ' + c.name);
      } catch (e) {
        failed++;
        report('FAIL ' + c.name + ': ' + (e && e.message ? e.message : e));
      }
    }
    report('DONE ' + passed + ' passed, ' + failed + ' failed');
  }

  runChecks();
})();
