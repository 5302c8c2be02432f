// The script channel "kelvara" of the map page over Qt WebChannel: the page posts JSON
// texts with window.kelvara.postMessage(text); they reach the application's channel object
// "kelvara" (its postMessage slot). Messages posted before the channel is connected are
// kept and delivered first, in their order. Without Qt's transport (a page opened in a
// plain browser) no channel object is made, so the page posts nothing.
(function () {
  'use strict';
  // Bound for messages kept while the channel connects; the oldest go first beyond it.
  const MAX_PENDING = 10000;
  if (window.kelvara && typeof window.kelvara.postMessage === 'function') return;
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport || typeof QWebChannel !== 'function') return;

  const pending = [];
  let target = null;

  window.kelvara = {
    postMessage(text) {
      const message = String(text);
      if (target) {
        target.postMessage(message);
        return;
      }
      if (pending.length >= MAX_PENDING) pending.shift();
      pending.push(message);
    },
  };

  new QWebChannel(transport, function (channel) {
    const object = channel && channel.objects ? channel.objects.kelvara : null;
    if (!object || typeof object.postMessage !== 'function') {
      console.warn('Map page: the application offers no channel object "kelvara"');
      return;
    }
    while (pending.length > 0) object.postMessage(pending.shift());
    target = object;
  });
})();
