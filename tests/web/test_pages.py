#!/usr/bin/env python3
"""The demo pages' side of the exchange with the program, run under Duktape (ES5.1, as the
project's engine runs them) with a minimal document: only getElementById, innerHTML, className
and title exist, so a page that leans on more of the DOM fails here first."""

import ctypes
import ctypes.util
import html.parser
import json
import os
import re
import unittest

WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "Quorvex")

# duk_peval_string(): eval code, errors caught, source given as a zero-terminated string.
_PEVAL = (1 << 3) | (1 << 7) | (1 << 9) | (1 << 10) | (1 << 11)


def _duktape():
    lib = ctypes.CDLL(ctypes.util.find_library("duktape") or "libduktape.so.207")
    lib.duk_create_heap.restype = ctypes.c_void_p
    lib.duk_create_heap.argtypes = [ctypes.c_void_p] * 5
    lib.duk_destroy_heap.argtypes = [ctypes.c_void_p]
    lib.duk_eval_raw.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint]
    lib.duk_safe_to_lstring.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    lib.duk_safe_to_lstring.restype = ctypes.c_char_p
    lib.duk_pop.argtypes = [ctypes.c_void_p]
    return lib


DUK = _duktape()


class Page(html.parser.HTMLParser):
    """What a small engine takes from a page: its title, element ids, inline scripts and onclick handlers."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.title, self.ids, self.scripts, self.onclicks, self.external = "", [], [], [], []
        self._in = None
        self.feed(text)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.append(attrs["id"])
        if "onclick" in attrs:
            self.onclicks.append(attrs["onclick"])
        for name in ("src", "href"):
            if attrs.get(name) and not attrs[name].startswith("#"):
                self.external.append(attrs[name])
        if tag in ("title", "script"):
            self._in = tag
            if tag == "script":
                self.scripts.append("")

    def handle_endtag(self, tag):
        if tag == self._in:
            self._in = None

    def handle_data(self, data):
        if self._in == "title":
            self.title += data
        elif self._in == "script":
            self.scripts[-1] += data


def read_page(name):
    with open(os.path.join(WEB, name), encoding="utf-8") as f:
        return f.read()


class Context:
    """One page loaded into a fresh Duktape heap with a stub document."""

    PRELUDE = r"""
    var window = this;
    var __calls = [];
    var __els = {};
    var document = {
      title: __page.title,
      getElementById: function (id) {
        if (__els.hasOwnProperty(id)) return __els[id];
        var known = false, i, k;
        for (i = 0; i < __page.ids.length; i++) if (__page.ids[i] === id) known = true;
        for (k in __els) if (String(__els[k].innerHTML).indexOf('id="' + id + '"') >= 0) known = true;
        if (!known) return null;
        __els[id] = { id: id, innerHTML: "", className: "", style: {} };
        return __els[id];
      }
    };
    """
    BRIDGE = r"""
    function _callCV() {
      var args = [];
      for (var i = 0; i < arguments.length; i++) args.push(arguments[i]);
      __calls.push(args);
      return String(arguments[1]);
    }
    """

    def __init__(self, test, name, bridge=False):
        self.test = test
        self.page = Page(read_page(name))
        self.heap = DUK.duk_create_heap(None, None, None, None, None)
        test.addCleanup(DUK.duk_destroy_heap, self.heap)
        self.run("var __page = " + json.dumps({"title": self.page.title, "ids": self.page.ids}) + ";")
        self.run(self.PRELUDE)
        if bridge:
            self.run(self.BRIDGE)
        for i, script in enumerate(self.page.scripts):
            self.run(script, "%s script %d" % (name, i + 1))

    def eval(self, source):
        """(ok, text of the result or of the error)."""
        rc = DUK.duk_eval_raw(self.heap, source.encode("utf-8"), 0, _PEVAL)
        text = DUK.duk_safe_to_lstring(self.heap, -1, None).decode("utf-8", "replace")
        DUK.duk_pop(self.heap)
        return rc == 0, text

    def run(self, source, what=None):
        ok, text = self.eval(source)
        self.test.assertTrue(ok, "%s failed: %s" % (what or source[:80], text))
        return text

    def json(self, expression):
        return json.loads(self.run("JSON.stringify(" + expression + ")"))

    def html(self, element_id):
        return self.json("document.getElementById(%s).innerHTML" % json.dumps(element_id))

    def generated_onclicks(self):
        """onclick handlers in markup that the scripts wrote, as an engine would find them."""
        found = []
        for markup in self.json("(function(){var a=[];for(var k in __els)a.push(__els[k].innerHTML);return a;})()"):
            found += Page(markup).onclicks
        return found

    def calls(self):
        return self.json("__calls.splice(0, __calls.length)")


class PagesTest(unittest.TestCase):
    def test_pages_are_self_contained_es5_and_avoid_the_key_colour(self):
        for name in ("index.html", "equip.html", "cast.html"):
            with self.subTest(page=name):
                context = Context(self, name, bridge=True)
                self.assertTrue(context.page.title.strip(), "page has no title")
                self.assertEqual(context.page.external, [], "page loads other files")
                text = re.sub(r"(?s)/\*.*?\*/", "", read_page(name))
                for pattern in (r"https?://", r"@import", r"url\(",
                                # the windows' transparent colour, RGB(0, 128, 128): such pixels would be holes
                                r"#008080\b", r"\bteal\b", r"rgb\(\s*0\s*,\s*128\s*,\s*128\s*\)"):
                    found = re.search("(?i)" + pattern, text)
                    self.assertIsNone(found, found and found.group(0))

    def test_each_pin_reaches_the_cast_page_as_a_script_expression(self):
        main = Context(self, "index.html", bridge=True)
        pins = [c for c in main.generated_onclicks() if "pin" in c.lower()]
        self.assertGreaterEqual(len(pins), 3)
        names = []
        for onclick in pins:
            main.run(onclick)
            calls = main.calls()
            self.assertEqual(len(calls), 1, onclick)
            self.assertEqual(calls[0][0], "lockCast")
            text = calls[0][1]
            self.assertIsInstance(text, str, "the program reads the lineup as text")
            # The program's own road: setCast runs "changeCast(" + text + ")" in the lineup page.
            cast = Context(self, "cast.html")
            cast.run("changeCast(" + text + ")")
            name = cast.json("(" + text + ").name")
            self.assertIn(name, cast.html("cast"))
            self.assertIn(name, cast.json("document.title"))
            for champion in cast.json("(" + text + ").champions"):
                self.assertIn(champion, cast.html("cast"))
            names.append(name)
        self.assertEqual(len(set(names)), len(names), "two buttons pin the same lineup")
        # Quotes, backslashes and line breaks in a lineup still make one valid expression.
        text = main.json('lineupExpression({name: "Say \\"hi\\"", champions: ["C:\\\\D", "two\\nlines"]})')
        cast = Context(self, "cast.html")
        cast.run("changeCast(" + text + ")")
        self.assertIn("Say &quot;hi&quot;", cast.html("cast"))
        self.assertIn("C:\\D", cast.html("cast"))

    def test_overlay_button_toggles_through_showZB(self):
        main = Context(self, "index.html", bridge=True)
        commands = []
        for onclick in main.page.onclicks + main.generated_onclicks():
            main.run(onclick)
            commands += [c[0] for c in main.calls()]
        self.assertIn("showZB", commands)

    def test_without_the_program_buttons_leave_a_note(self):
        main = Context(self, "index.html", bridge=False)
        onclicks = main.page.onclicks + main.generated_onclicks()
        self.assertTrue(onclicks)
        for onclick in onclicks:
            main.run("document.getElementById('status').innerHTML = ''")
            main.run(onclick)
            self.assertIn("Quorvex", main.html("status"), onclick)

    def test_equip_page_shows_each_component_and_its_recipes(self):
        equip = Context(self, "equip.html")
        expected = {5: "sword", 6: "bow", 7: "vest", 8: "belt", 9: "teardrop", 10: "rod", 11: "cloak", 12: "spatula"}
        seen = set()
        for tag, word in expected.items():
            equip.run("changeEquip(%d)" % tag)
            shown = equip.html("item")
            heading = re.search(r"<h1>(.*?)</h1>", shown)
            self.assertIsNotNone(heading, tag)
            self.assertIn(word, heading.group(1).lower(), tag)
            self.assertEqual(shown.count('class="row"'), 8, "one recipe per partner, itself included")
            seen.add(shown)
        self.assertEqual(len(seen), 8)

    def test_equip_page_ignores_unknown_tags(self):
        equip = Context(self, "equip.html")
        for argument in ("", "0", "4", "13", "-5", "7.5e3", "'abc'", "'<img src=x onerror=alert(1)>'",
                         "'__proto__'", "'constructor'", "null", "{}"):
            with self.subTest(argument=argument):
                equip.run("changeEquip(7)")
                equip.run("changeEquip(%s)" % argument)
                shown = equip.html("item")
                self.assertNotIn("<h1>", shown)
                self.assertNotIn("<img", shown)

    def test_cast_page_takes_any_pinned_text(self):
        cast = Context(self, "cast.html")
        title = cast.page.title
        cases = [
            ("", None, title),
            ('{"name": "<img src=x>", "champions": ["<b>Jinx</b>", null, 7], "carry": "<b>Jinx</b>"}',
             "&lt;img src=x&gt;", "<img src=x>"),
            ('"Solo name"', "Solo name", "Solo name"),
            ('\'{"name": "From JSON text"}\'', "From JSON text", "From JSON text"),
            ("42", "42", "42"),
            ("{}", "Unnamed", "Unnamed"),
            ("{champions: 5, note: {}}", "Unnamed", "Unnamed"),
        ]
        for argument, shown, in_title in cases:
            with self.subTest(argument=argument):
                cast.run("changeCast(%s)" % argument)
                markup = cast.html("cast")
                self.assertNotIn("<img", markup)
                self.assertNotIn("<b>", markup)
                if shown is not None:
                    self.assertIn(shown, markup)
                self.assertIn(in_title, cast.json("document.title"))
        # Unpinned again: back to the empty state and the page's own title.
        cast.run("changeCast()")
        self.assertEqual(cast.json("document.title"), title)
        self.assertNotIn("Unnamed", cast.html("cast"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
