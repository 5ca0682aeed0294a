/*
 * The page side of the web view benchmarks, the same for the bare WebKitGTK program and for
 * Tessara; only the transport differs. The page that loads this script defines
 * window.benchTransport = { name, call(value, callback), report(line), onReady(handler) }
 * and calls runBench(). Lines it reports:
 *   BENCH ready <ms since the epoch>       when the bridge is ready (deviceready / DOMContentLoaded)
 *   BENCH warm                              after a warm-up of 2,000 sequential calls
 *   BENCH sequential <calls> <seconds>     one call at a time, each awaited
 *   BENCH inflight <calls> <width> <seconds>  that many calls kept in flight
 *   BENCH done
 * With "?mode=startup" in the address it reports only the first line.
 */
(function () {
  'use strict';

  const SEQUENTIAL_CALLS = 20000;
  const INFLIGHT_CALLS = 50000;
  const INFLIGHT_WIDTH = 1000;
  const WARMUP_CALLS = 2000;

  function now() {
    return performance.now();
  }

  function epochMilliseconds() {
    return performance.timeOrigin + performance.now();
  }

  function callOnce(transport, value) {
    return new Promise(function (resolve) { transport.call(value, resolve); });
  }

  async function sequential(transport, count) {
    const started = now();
    for (let i = 0; i < count; ++i) {
      const echoed = await callOnce(transport, i);
      if (echoed !== i) {
        throw new Error('call ' + i + ' came back as ' + JSON.stringify(echoed));
      }
    }
    return (now() - started) / 1000;
  }

  // Keeps width calls in flight: every answer issues the next call from inside its callback.
  function inflight(transport, count, width) {
    return new Promise(function (resolve, reject) {
      let sent = 0;
      let answered = 0;
      const started = now();
      function onAnswer(value) {
        if (typeof value !== 'number') {
          reject(new Error('an answer came back as ' + JSON.stringify(value)));
          return;
        }
        ++answered;
        if (sent < count) {
          transport.call(sent++, onAnswer);
        }
        if (answered === count) {
          resolve((now() - started) / 1000);
        }
      }
      for (let i = 0; i < width && sent < count; ++i) {
        transport.call(sent++, onAnswer);
      }
    });
  }

  window.runBench = function () {
    const transport = window.benchTransport;
    const startupOnly = /[?&]mode=startup\b/.test(location.search);
    transport.onReady(async function () {
      transport.report('BENCH ready ' + epochMilliseconds().toFixed(3));
      if (startupOnly) {
        return;
      }
      try {
        await sequential(transport, WARMUP_CALLS);
        transport.report('BENCH warm');
        const sequentialSeconds = await sequential(transport, SEQUENTIAL_CALLS);
        transport.report('BENCH sequential ' + SEQUENTIAL_CALLS + ' ' + sequentialSeconds.toFixed(6));
        const inflightSeconds = await inflight(transport, INFLIGHT_CALLS, INFLIGHT_WIDTH);
        transport.report('BENCH inflight ' + INFLIGHT_CALLS + ' ' + INFLIGHT_WIDTH + ' ' + inflightSeconds.toFixed(6));
        transport.report('BENCH done');
      } catch (e) {
        transport.report('BENCH failed ' + e);
      }
    });
  };
})();
