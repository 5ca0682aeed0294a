// Page helpers of the alternate engine: a stop-scroll event the native side fires.
window.LumenStopScroll = {
  fired: 0,
  fire: function () { this.fired++; },
};
