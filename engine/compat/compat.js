// The pages of ./compat report through this: each runs its scenario (building
// elements, clicks, timers, re-renders) and calls compat.done with what it saw.
// The title carries that result, and <html data-compat> the boxes of every
// element with an id, for Chromium's --dump-dom and Pellium's host alike.
// ES5 on purpose: it must run wherever the page's library runs.
var compat = (function () {
  var finished = false;
  function boxes() {
    var all = document.querySelectorAll("[id]"), out = [];
    for (var i = 0; i < all.length; i++) {
      var r = all[i].getBoundingClientRect();
      out.push(all[i].id + " " + Math.round(r.left) + "," + Math.round(r.top) + "," + Math.round(r.width) + "," +
               Math.round(r.height));
    }
    return out.join("\n");
  }
  function done(result) {
    if (finished) return;
    finished = true;
    document.title = String(result);
    document.documentElement.setAttribute("data-compat", boxes());
    window.compatFinished = true;
  }
  // Runs the steps one after another from the window's load event, each after
  // the timer the page asks for (a re-render after a click or a timer has its
  // turn before the next step).
  function steps(list) {
    if (document.readyState !== "complete") {
      window.addEventListener("load", function () { setTimeout(function () { steps(list); }, 0); });
      return;
    }
    var i = 0;
    function next() {
      if (finished) return;
      if (i >= list.length) return;
      var step = list[i++];
      try {
        step[1]();
      } catch (e) {
        done("error: " + (e && e.message ? e.message : e));
        return;
      }
      setTimeout(next, step[0] || 0);
    }
    next();
  }
  // A real click as a user's: pressed, released, clicked, bubbling.
  function click(element) {
    var init = { bubbles: true, cancelable: true, view: window };
    element.dispatchEvent(new MouseEvent("mousedown", init));
    element.dispatchEvent(new MouseEvent("mouseup", init));
    element.click();
  }
  function text(selector) {
    var e = document.querySelector(selector);
    return e ? e.textContent.replace(/\s+/g, " ").replace(/^ | $/g, "") : "(none)";
  }
  window.onerror = function (message) {
    if (!finished) done("error: " + message);
  };
  // A page whose library never came still ends, with what it is missing.
  window.addEventListener("load", function () {
    setTimeout(function () { if (!finished) done("unfinished"); }, 4000);
  });
  return { done: done, steps: steps, click: click, text: text };
})();
