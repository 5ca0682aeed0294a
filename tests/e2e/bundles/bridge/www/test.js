/*
 * The bridge between this page and native plugins, end to end: every check goes through
 * window.webkit.messageHandlers.tessara, the command queue, the TSREcho test plugin and the
 * callback script that native code evaluates in this page.
 */
(function () {
  'use strict';

  const expect = E2E.expect;
  const expectJson = E2E.expectJson;
  const exec = tessara.require('tessara/exec');

  // Every callback id native code delivers to, and every batch text the page hands back.
  const delivered = [];
  const returnedBatches = [];
  const originalNativeCallback = exec.nativeCallback;
  exec.nativeCallback = function (callbackId) {
    delivered.push(callbackId);
    const batch = originalNativeCallback.apply(this, arguments);
    if (batch !== undefined) {
      returnedBatches.push(batch);
    }
    return batch;
  };

  function post(command) {
    window.webkit.messageHandlers.tessara.postMessage(command);
  }

  // Issues the calls while the page is inside a native callback, where they are queued and
  // returned as one batch; resolves with the values their callbacks receive, in arrival order.
  function queuedFromCallback(service, action, argsList) {
    return new Promise(function (resolve, reject) {
      const values = [];
      tessara.exec(function () {
        for (const args of argsList) {
          tessara.exec(function (value) {
            values.push(value);
            if (values.length === argsList.length) {
              resolve(values);
            }
          }, reject, service, action, args);
        }
      }, reject, 'Echo', 'echo', ['go']);
    });
  }

  E2E.check('echo round trip keeps every JSON type', async function () {
    const values = [
      'plain',
      'quotes \' " and \\ backslash, </script> and a line\nbreak, unicode \u00e9\u4e2d\ud83d\ude00 \u2028',
      0, -1.5, 1e21, true, false, null,
      [1, 'two', [3], { four: 4 }],
      { nested: { list: [1, 2, 3], empty: {}, text: 'x' } },
      '',
    ];
    for (const value of values) {
      expectJson(await E2E.callOk('Echo', 'echo', [value]), value, 'the echo of ' + JSON.stringify(value));
    }
  });

  E2E.check('array buffers travel both ways as bytes', async function () {
    const bytes = new Uint8Array([0, 1, 2, 127, 128, 254, 255]);
    const value = await E2E.callOk('Echo', 'echo', [bytes.buffer]);
    expect(value instanceof ArrayBuffer, 'the echo is ' + Object.prototype.toString.call(value));
    expectJson(Array.from(new Uint8Array(value)), Array.from(bytes), 'the echoed bytes');
  });

  E2E.check('an error result reaches the fail callback', async function () {
    const result = await E2E.call('Echo', 'fail', [{ code: 7, message: 'boom' }]);
    expect(!result.ok, 'the success callback was called');
    expectJson(result.value, { code: 7, message: 'boom' }, 'the error message');
  });

  E2E.check('a result sent from a background thread arrives', async function () {
    expectJson(await E2E.callOk('Echo', 'echoLater', ['later']), 'later', 'the late echo');
  });

  E2E.check('keep-callback stream delivers every result until the last one', async function () {
    const received = [];
    tessara.exec(function (value) { received.push(value); }, function (e) { received.push('error ' + e); },
      'Echo', 'stream', [5]);
    await E2E.waitFor(function () { return received.length >= 6; }, 'six stream results');
    // The plugin sends one more result after the last; the page must have let go of the id.
    await E2E.callOk('Echo', 'echo', ['after the stream']);
    await E2E.delay(100);
    expectJson(received, [{ index: 0 }, { index: 1 }, { index: 2 }, { index: 3 }, { index: 4 },
      { index: 5, last: true }], 'the stream');
  });

  E2E.check('callback ids: 100 characters delivered, invalid and over-long dropped', async function () {
    const valid100 = 'Echo' + 'x'.repeat(86) + '.-_0123456';
    const tooLong = 'y'.repeat(101);
    // Exactly the five ids that native code must refuse; the test driver counts its log lines.
    const refused = [tooLong, 'with blank', "with'quote", 'with/slash', 'with\u00e9accent'];
    expect(valid100.length === 100, 'the valid id has ' + valid100.length + ' characters');
    const start = delivered.length;
    E2E.step('posting callback ids');
    post([valid100, 'Echo', 'echo', ['valid100']]);
    for (const id of refused) {
      post([id, 'Echo', 'echo', [id]]);
    }
    post(['INVALID', 'Echo', 'echo', ['INVALID']]);
    // Results are evaluated in the order they were sent, so this one comes after them all.
    await E2E.callOk('Echo', 'echo', ['sentinel']);
    const ids = delivered.slice(start);
    expect(ids.indexOf(valid100) >= 0, 'the 100-character id was not delivered');
    for (const id of refused.concat(['INVALID'])) {
      expect(ids.indexOf(id) < 0, 'the id ' + JSON.stringify(id) + ' was delivered');
    }
    E2E.step('callback ids done');
  });

  E2E.check('a command posted as its JSON text runs like the array; other text is dropped', async function () {
    const start = delivered.length;
    post(JSON.stringify(['EchoText1', 'Echo', 'echo', ['as text']]));
    post('not a command');
    post('{"id":"EchoText2"}');
    post(JSON.stringify(JSON.stringify(['EchoText3', 'Echo', 'echo', ['twice written']])));
    post(['EchoText4', 'Echo', 'echo', ['as array']]);
    await E2E.callOk('Echo', 'echo', ['sentinel']);
    const ids = delivered.slice(start);
    expect(ids.indexOf('EchoText1') >= 0, 'the command posted as text was not delivered');
    expect(ids.indexOf('EchoText4') >= 0, 'the command posted as an array was not delivered');
    expect(ids.indexOf('EchoText2') < 0 && ids.indexOf('EchoText3') < 0, 'text that is no command was run: ' + ids);
  });

  E2E.check('a command whose text holds a lone surrogate runs with U+FFFD in its place', async function () {
    // Text cut between the two halves of a character pair, as the page's own string code does.
    const cut = 'smile \ud83d\ude00'.slice(0, -1);
    expectJson(await E2E.callOk('Echo', 'echo', [cut]), 'smile \ufffd', 'the echo of cut text');
    expectJson(await E2E.callOk('Echo', 'echo', [{ ['k\udc00']: ['\ude00\ud83d', 'pair \ud83d\ude00'] }]),
      { 'k\ufffd': ['\ufffd\ufffd', 'pair \ud83d\ude00'] }, 'the echo of a dictionary');
    // With a byte buffer the command travels as the array itself, not as its text.
    expectJson(await E2E.callOk('Echo', 'echo', ['x\ud800', new Uint8Array([1]).buffer]), 'x\ufffd',
      'the echo of a command with a byte buffer');
    expectJson(await queuedFromCallback('Echo', 'echo', [['batch \udbff'], ['fine']]), ['batch \ufffd', 'fine'],
      'the echoes of a batch');
  });

  E2E.check('a command nested 100,000 levels deep is refused and the bridge goes on', async function () {
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    let nested = 1;
    for (let i = 0; i < 5000; ++i) {
      nested = [nested];
    }
    const answers = [];
    const start = delivered.length;
    // Exactly the three commands that native code must refuse; the test driver counts its log lines.
    E2E.step('posting deep commands');
    post('["Deep1","Echo","echo",[' + deep + ']]');
    post(deep);
    tessara.exec(function () { answers.push('ok'); }, function () { answers.push('error'); }, 'Echo', 'echo', [nested]);
    expectJson(await E2E.callOk('Echo', 'echo', ['after']), 'after', 'the echo after the deep commands');
    await E2E.delay(100);
    expectJson(answers, [], 'the answers to the nested call');
    expect(delivered.slice(start).indexOf('Deep1') < 0, 'the deep command was answered');
  });

  E2E.check('page text cannot start a line of the log or of the console', async function () {
    // The test driver looks for these lines, each written as one line with its control
    // characters escaped.
    tessara.exec(null, null, 'Forged\nERROR: forged service', 'echo', []);
    tessara.exec(null, null, 'Echo', 'forged\u0000\nERROR: forged action', []);
    console.log('CONSOLE a\u0000b ' + 'smile \ud83d\ude00'.slice(0, -1) + ' c\nPASS forged check\r\n\u001b[31m\tz');
    await E2E.callOk('Echo', 'echo', ['sentinel']);
  });

  E2E.check('a batch returned from nativeCallback runs in order', async function () {
    await E2E.callOk('Echo', 'recorded', []);
    const batchesBefore = returnedBatches.length;
    const tags = ['b1', 'b2', 'b3', 'b4', 'b5'];
    const counts = await queuedFromCallback('Echo', 'record', tags.map(function (tag) { return [tag]; }));
    expectJson(counts, [1, 2, 3, 4, 5], 'the record counts');
    expectJson(await E2E.callOk('Echo', 'recorded', []), tags, 'the recorded order');
    // The five calls left the page as one batch text, in the order they were issued.
    const batches = returnedBatches.slice(batchesBefore).map(function (text) { return JSON.parse(text); });
    expect(batches.length === 1, batches.length + ' batches were returned');
    expectJson(batches[0].map(function (command) { return [command[1], command[2], command[3]]; }),
      tags.map(function (tag) { return ['Echo', 'record', [tag]]; }), 'the batch');
  });

  E2E.check('a large batch parsed in the background keeps its place before a later small one', async function () {
    await E2E.callOk('Echo', 'recorded', []);
    const large = [];
    for (let i = 0; i < 400; ++i) {
      large.push(['large-' + String(i).padStart(4, '0') + '-' + 'z'.repeat(24)]);
    }
    const small = [['small-1'], ['small-2'], ['small-3']];
    const batchesBefore = returnedBatches.length;
    // Issued back to back: the first callback's batch is over 4096 characters, the second's
    // is not, so the second is ready long before the first has been parsed.
    const both = Promise.all([queuedFromCallback('Echo', 'record', large),
      queuedFromCallback('Echo', 'record', small)]);
    await both;
    const batchLengths = returnedBatches.slice(batchesBefore).map(function (text) { return text.length; });
    expect(batchLengths.length === 2 && batchLengths[0] >= 4096 && batchLengths[1] < 4096,
      'the batch lengths are ' + JSON.stringify(batchLengths));
    const recorded = await E2E.callOk('Echo', 'recorded', []);
    expectJson(recorded, large.concat(small).map(function (args) { return args[0]; }), 'the recorded order');
  });

  E2E.check('a script evaluated by a plugin returns its queued calls as a batch', async function () {
    window.__fromEval = [];
    E2E.callOk('Echo', 'evalJs', [
      "tessara.exec(function (v) { window.__fromEval.push(v); }, null, 'Echo', 'echo', ['first']);" +
      "tessara.exec(function (v) { window.__fromEval.push(v); }, null, 'Echo', 'echo', ['second']);"]);
    await E2E.waitFor(function () { return window.__fromEval.length === 2; }, 'both echoes');
    expectJson(window.__fromEval, ['first', 'second'], 'the echoes');
  });

  E2E.check('a call to an unknown service or action gets no answer', async function () {
    const answers = [];
    E2E.step('calling unknown services');
    tessara.exec(function () { answers.push('ok'); }, function () { answers.push('error'); }, 'NoSuchService', 'echo', []);
    tessara.exec(function () { answers.push('ok'); }, function () { answers.push('error'); }, 'Echo', 'noSuchAction', []);
    await E2E.callOk('Echo', 'echo', ['sentinel']);
    await E2E.delay(100);
    expectJson(answers, [], 'the answers');
  });

  E2E.run();
})();
