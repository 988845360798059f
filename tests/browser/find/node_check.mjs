// Runs the find script (site_find_script.h's kFindScript) in Node over find data on disk, with
// a small stand-in for the index page's DOM and for fetch(), and prints what it shows:
//
//   node node_check.mjs SITE_DIR SCRIPT_FILE QUERY...
//
// For each query, in turn: "Q\tquery", the files fetched for it ("F\tpath"), the status line
// ("S\ttext"), then one "L\thref\ttext" per list item (the text of its spans joined by "|").
// The stand-in has no innerHTML: a script that used it would fail here.
import fs from "node:fs";
import path from "node:path";

const [dir, scriptFile, ...queries] = process.argv.slice(2);

class Element {
  constructor(tag) {
    this.tagName = tag;
    this.children = [];
    this.attributes = {};
    this.listeners = {};
    this.hidden = false;
    this.className = "";
    this.data = "";
  }
  appendChild(child) {
    if (child.tagName === "#fragment") {
      for (const c of [...child.children]) this.appendChild(c);
      child.children = [];
      return child;
    }
    this.children.push(child);
    return child;
  }
  removeChild(child) {
    this.children.splice(this.children.indexOf(child), 1);
    return child;
  }
  get firstChild() { return this.children[0] || null; }
  get textContent() {
    return this.tagName === "#text" ? this.data : this.children.map((c) => c.textContent).join("");
  }
  set textContent(text) {
    const t = new Element("#text");
    t.data = String(text);
    this.children = [t];
  }
  set innerHTML(_) { throw new Error("innerHTML used"); }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  addEventListener(type, f) { (this.listeners[type] ||= []).push(f); }
  querySelector(selector) {
    for (const c of this.children) {
      if (selector === "[role=status]" ? c.attributes.role === "status" : c.tagName === selector) {
        return c;
      }
      const inner = c.querySelector ? c.querySelector(selector) : null;
      if (inner) return inner;
    }
    return null;
  }
}

const input = new Element("input");
input.hidden = true;
input.value = "";
const results = new Element("div");
const status = new Element("p");
status.attributes.role = "status";
const list = new Element("ol");
results.appendChild(status);
results.appendChild(list);
const body = new Element("body");
body.attributes["data-root"] = ".";
const byId = { find: input, "find-results": results };

let fetched = [];
globalThis.window = globalThis;
globalThis.document = {
  body,
  getElementById: (id) => byId[id] || null,
  createElement: (tag) => new Element(tag),
  createTextNode: (text) => { const t = new Element("#text"); t.data = text; return t; },
  createDocumentFragment: () => new Element("#fragment"),
};
globalThis.fetch = async (url) => {
  const relative = url.replace(/^\.\//, "");
  fetched.push(relative);
  let bytes = null;
  try { bytes = fs.readFileSync(path.join(dir, relative)); } catch { bytes = null; }
  return {
    ok: bytes !== null,
    status: bytes !== null ? 200 : 404,
    text: async () => bytes.toString("utf8"),
    arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
  };
};

new Function(fs.readFileSync(scriptFile, "utf8"))();
if (input.hidden) console.log("E\tthe input stays hidden");

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));
for (const q of queries) {
  fetched = [];
  input.value = q;
  for (const f of input.listeners.input || []) f();
  await settle();
  console.log("Q\t" + q);
  for (const f of fetched) console.log("F\t" + f);
  console.log("S\t" + status.textContent);
  for (const li of list.children) {
    const a = li.children[0];
    const parts = a.children.filter((c) => c.tagName !== "#text").map((c) => c.textContent);
    console.log("L\t" + a.href + "\t" + parts.join("|"));
  }
}
