// Text boxes of the page, one line each: "tag x,y,w,h text". Run in both
// engines after the page loaded (ES5 only: the engine's script stage is ES5).
(function () {
  var out = [];
  function own(el) {
    var text = '';
    for (var c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === 3) text += c.nodeValue;
    return text.replace(/\s+/g, ' ').replace(/^ | $/g, '');
  }
  function visit(el) {
    var tag = String(el.tagName).toLowerCase();
    if (tag === 'script' || tag === 'style' || tag === 'head' || tag === 'title') return;
    var text = own(el);
    if (text && el.getBoundingClientRect) {
      var r = el.getBoundingClientRect();
      out.push(tag + ' ' + Math.round(r.left) + ',' + Math.round(r.top) + ',' + Math.round(r.width) + ',' +
               Math.round(r.height) + ' ' + text.substring(0, 30));
    }
    for (var k = el.firstChild; k; k = k.nextSibling) if (k.nodeType === 1) visit(k);
  }
  try {
    if (document.body) visit(document.body);
  } catch (e) {
    out.push('error ' + e);
  }
  return out.join('\n');
})()
