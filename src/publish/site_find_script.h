#pragma once

#include <string_view>

namespace tovask {

// The find box of the index page: the part of site.js after the page script. It acts only on
// a page with #find, and reads the find data that FindIndexWriter (site_find.cc, where the
// files are described) writes below "find/", relative to the page's data-root.
constexpr std::string_view kFindScript = R"js(
// Find: the entries whose name or a description word begins with what is typed.
// What is typed is split at blanks into words, lower-cased. Each word of two or more letters
// must begin the entry's name or one of its description words (a word of the name, with its
// dots and dashes, is the name as a whole: "foo.z" finds FOO.ZIP); shorter words are left
// out, and with none left the results are empty. An entry is listed when every word matches
// (the entries of the first word, kept when the others match too), in board order, the count
// of all of them in the status line and the first SHOWN of them in the list. Only the word's
// own file of the find data is fetched (find/w/ and its first two letters), and only the
// chunks of details of the entries shown. Results are built with DOM methods and textContent
// alone, so nothing in the data is ever read as markup.
(function () {
  "use strict";
  var input = document.getElementById("find");
  var box = document.getElementById("find-results");
  if (!input || !box || !window.fetch) return;
  var status = box.querySelector("[role=status]");
  var list = box.querySelector("ol");
  if (!status || !list) return;
  // Paths from the site's root, made relative to this page ("" on the index, at the root).
  var root = document.body.getAttribute("data-root") || ".";
  var up = root === "." ? "" : root.replace(/\/*$/, "/");
  var SHOWN = 100;
  // The letters whose shard is named by their plain letter.
  var PLAIN = {"\u00e7": "c", "\u00fc": "u", "\u00e9": "e", "\u00e2": "a", "\u00e4": "a",
    "\u00e0": "a", "\u00e5": "a", "\u00ea": "e", "\u00eb": "e", "\u00e8": "e", "\u00ef": "i",
    "\u00ee": "i", "\u00ec": "i", "\u00e6": "a", "\u00f4": "o", "\u00f6": "o", "\u00f2": "o",
    "\u00fb": "u", "\u00f9": "u", "\u00ff": "y", "\u00e1": "a", "\u00ed": "i", "\u00f3": "o",
    "\u00fa": "u", "\u00f1": "n", "\u00df": "s"};
  var cache = {};
  var more = null;
  var asked = 0;

  function get(path, binary) {
    if (!cache[path]) {
      cache[path] = fetch(up + path).then(function (r) {
        if (r.status === 404) return null;
        if (!r.ok) throw new Error(path + ": " + r.status);
        return binary ? r.arrayBuffer() : r.text();
      }).catch(function (e) { delete cache[path]; throw e; });
    }
    return cache[path];
  }

  function keyChar(c) {
    return /^[0-9a-z]$/.test(c) ? c : (PLAIN[c] || "");
  }

  var layout = null;
  function areas() {
    if (!layout) {
      layout = get("find/areas.txt", false).then(function (text) {
        var lines = (text || "").split("\n");
        var head = lines[0].split(" ");
        var out = {chunk: Number(head[2]) || 128, shards: {}, folder: [], base: [], count: []};
        (lines[1] || "").slice(1).split(" ").forEach(function (k) { out.shards[k] = true; });
        for (var i = 2; i < lines.length; i++) {
          var f = lines[i].split("\t");
          if (f.length < 3) continue;
          out.folder.push(f[0]);
          out.base.push(Number(f[1]));
          out.count.push(Number(f[2]));
        }
        return out;
      }, function (e) { layout = null; throw e; });
    }
    return layout;
  }

  // The numbers of the entries with a word that begins with `word`, ascending.
  function entries(word, lay) {
    var a = keyChar(word.charAt(0)), b = keyChar(word.charAt(1));
    var key = a && b ? a + b : "_";
    if (!lay.shards[key]) return Promise.resolve([]);
    return get("find/w/" + key + ".bin", true).then(function (buffer) {
      var found = [];
      if (!buffer) return found;
      var d = new Uint8Array(buffer), n = d.length, p = 0;
      var want = new TextEncoder().encode(word), wl = want.length;
      var w = new Uint8Array(64), len = 0, hits = 0;
      while (p < n) {
        var v, m, c;
        for (v = 0, m = 1; ; m *= 128) { c = d[p++]; v += (c & 127) * m; if (c < 128) break; }
        var shared = v;
        for (v = 0, m = 1; ; m *= 128) { c = d[p++]; v += (c & 127) * m; if (c < 128) break; }
        len = shared + v;
        if (len > w.length) { var g = new Uint8Array(len * 2); g.set(w); w = g; }
        w.set(d.subarray(p, p + v), shared);
        p += v;
        var match = len >= wl;
        for (var i = 0; match && i < wl; i++) if (w[i] !== want[i]) match = false;
        if (match) hits++;
        var number = -1;
        for (;;) {
          for (v = 0, m = 1; ; m *= 128) { c = d[p++]; v += (c & 127) * m; if (c < 128) break; }
          if (v === 0 || p > n) break;
          number += v;
          if (match) found.push(number);
        }
      }
      if (hits < 2) return found;
      var sorted = Float64Array.from(found).sort(), out = [];
      for (var j = 0; j < sorted.length; j++) {
        if (j === 0 || sorted[j] !== sorted[j - 1]) out.push(sorted[j]);
      }
      return out;
    });
  }

  function both(x, y) {
    var out = [], i = 0, j = 0;
    while (i < x.length && j < y.length) {
      if (x[i] < y[j]) i++;
      else if (x[i] > y[j]) j++;
      else { out.push(x[i]); i++; j++; }
    }
    return out;
  }

  // A chunk of details: its area's name and its entries (name, description, page, row id).
  function chunk(path) {
    return get(path, false).then(function (text) {
      var lines = (text || "").split("\n"), page = "", rows = [];
      for (var i = 1; i < lines.length; i++) {
        var line = lines[i];
        if (line === "") continue;
        if (line.charAt(0) === "\t") { page = line.slice(1); continue; }
        var f = line.split("\t");
        rows.push({name: f[0], desc: f[1] || "", page: page, id: f.length > 2 ? f[2] : rowId(f[0])});
      }
      return {area: lines[0], rows: rows};
    });
  }

  function rowId(name) {
    return "f-" + name.replace(/[^0-9A-Za-z.]/g, function (c) {
      var h = c.charCodeAt(0).toString(16).toUpperCase();
      return "_" + (h.length < 2 ? "0" + h : h);
    });
  }

  function clear() {
    while (list.firstChild) list.removeChild(list.firstChild);
    if (more) more.hidden = true;
  }

  function span(cls, text) {
    var s = document.createElement("span");
    s.className = cls;
    s.textContent = text;
    return s;
  }

  function show(found, lay, me) {
    var picked = found.slice(0, SHOWN), wanted = [], paths = {};
    for (var i = 0; i < picked.length; i++) {
      var lo = 0, hi = lay.base.length - 1;
      while (lo < hi) {
        var mid = (lo + hi + 1) >> 1;
        if (lay.base[mid] <= picked[i]) lo = mid; else hi = mid - 1;
      }
      var local = picked[i] - lay.base[lo];
      var path = "find/" + lay.folder[lo] + "/" + Math.floor(local / lay.chunk) + ".txt";
      wanted.push({path: path, at: local % lay.chunk});
      paths[path] = true;
    }
    var loads = Object.keys(paths).map(function (p) {
      return chunk(p).then(function (c) { paths[p] = c; });
    });
    return Promise.all(loads).then(function () {
      if (me !== asked) return;
      clear();
      var items = document.createDocumentFragment();
      for (var i = 0; i < wanted.length; i++) {
        var c = paths[wanted[i].path], row = c.rows[wanted[i].at];
        if (!row) continue;
        var li = document.createElement("li"), a = document.createElement("a");
        a.href = up + row.page + "#" + row.id;
        a.appendChild(span("area", c.area));
        a.appendChild(document.createTextNode(" "));
        a.appendChild(span("name", row.name));
        a.appendChild(document.createTextNode(" "));
        a.appendChild(span("desc", row.desc));
        li.appendChild(a);
        items.appendChild(li);
      }
      list.appendChild(items);
      status.textContent = String(found.length);
      if (found.length > SHOWN) {
        if (!more) {
          more = document.createElement("p");
          more.className = "find-more";
          box.appendChild(more);
        }
        more.textContent = "The first " + SHOWN + " shown.";
        more.hidden = false;
      }
    });
  }

  function find() {
    var me = ++asked;
    var words = input.value.toLowerCase().split(/\s+/).filter(function (w) {
      return w.length >= 2;
    });
    if (words.length === 0) {
      clear();
      status.textContent = "";
      return;
    }
    var lay;
    areas().then(function (l) {
      lay = l;
      return Promise.all(words.map(function (w) { return entries(w, lay); }));
    }).then(function (got) {
      if (me !== asked) return;
      var found = got[0];
      for (var i = 1; i < got.length; i++) found = both(found, got[i]);
      return show(found, lay, me);
    }).catch(function () {
      if (me !== asked) return;
      clear();
      status.textContent = "Find is not available.";
    });
  }

  input.hidden = false;
  input.addEventListener("input", find);
  if (input.value) find();
})();
)js";

}  // namespace tovask
