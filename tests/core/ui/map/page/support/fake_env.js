'use strict';
// Fake time for the page scripts: timers, intervals and animation frames that run only when
// the test moves the clock; performance.now() reads the same clock.
class FakeEnv {
  constructor() {
    this.time = 1000;
    this.timers = new Map();
    this.frames = new Map();
    this.nextId = 1;
  }

  now() {
    return this.time;
  }

  setTimeout(fn, ms = 0) {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + Math.max(0, ms), fn, every: null, id });
    return id;
  }

  setInterval(fn, ms = 0) {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + Math.max(1, ms), fn, every: Math.max(1, ms), id });
    return id;
  }

  clearTimer(id) {
    this.timers.delete(id);
  }

  requestAnimationFrame(fn) {
    const id = this.nextId++;
    this.frames.set(id, fn);
    return id;
  }

  cancelAnimationFrame(id) {
    this.frames.delete(id);
  }

  get pendingFrames() {
    return this.frames.size;
  }

  get pendingTimers() {
    return this.timers.size;
  }

  // Moves the clock by `ms`, running every timer that falls due, in time order.
  advance(ms) {
    const end = this.time + ms;
    for (let guard = 0; guard < 100000; guard++) {
      let next = null;
      for (const timer of this.timers.values()) {
        if (timer.at <= end && (next === null || timer.at < next.at || (timer.at === next.at && timer.id < next.id))) next = timer;
      }
      if (next === null) break;
      this.time = next.at;
      if (next.every === null) this.timers.delete(next.id);
      else next.at += next.every;
      next.fn();
    }
    this.time = end;
  }

  // One animation frame after `ms` of time: runs the callbacks requested before it.
  frame(ms = 16) {
    this.advance(ms);
    const due = Array.from(this.frames.entries());
    this.frames.clear();
    for (const [, fn] of due) fn(this.time);
  }

  globals() {
    return {
      setTimeout: (fn, ms) => this.setTimeout(fn, ms),
      clearTimeout: (id) => this.clearTimer(id),
      setInterval: (fn, ms) => this.setInterval(fn, ms),
      clearInterval: (id) => this.clearTimer(id),
      requestAnimationFrame: (fn) => this.requestAnimationFrame(fn),
      cancelAnimationFrame: (id) => this.cancelAnimationFrame(id),
      performance: { now: () => this.now() },
    };
  }
}

// Lets pending promise callbacks (fetches, decodes) run: until `done()` holds, at most
// `limitMs` of real time (inflating runs on node's thread pool).
async function settle(done = () => false, limitMs = 2000) {
  const end = Date.now() + limitMs;
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
  while (!done() && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 1));
}

module.exports = { FakeEnv, settle };
