#pragma once

#include <string_view>

#include "publish/ansi_style.h"

// The page's style sheet and script, which html_page.cc writes into the head and the end of
// the page (the page's layout is described there).
namespace tovask::page_assets {

// The style, the ANSI colour classes (ansi_style.h) between its two parts.
constexpr std::string_view kStyleStart = R"css(
*{box-sizing:border-box}
body{margin:0 auto;max-width:76rem;padding:0 1rem 2rem;display:flex;flex-direction:column;
font:16px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;color:#111;background:#fff}
header{order:-2}nav{order:-1}
h1{font-size:1.6rem;margin:1rem 0 .2rem}h2{font-size:1.2rem;margin:.6rem 0}
.board-date{margin:0;color:#444}.totals{font-weight:600;margin:.3rem 0 .6rem}
.filter{font:inherit;padding:.3rem .5rem;width:100%;max-width:24rem;margin:.2rem 0 .6rem}
table{border-collapse:collapse;width:100%;margin:.4rem 0}
th,td{padding:.15rem .45rem;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
th{background:#f2f2f2}th[tabindex]{cursor:pointer}
th[aria-sort=ascending]::after{content:" \25B4"}th[aria-sort=descending]::after{content:" \25BE"}
table.files{table-layout:fixed}th.name{width:9.5rem}th.size{width:7.5rem}th.date{width:11.5rem}
.files td:nth-child(1){overflow-wrap:anywhere;font-family:ui-monospace,"DejaVu Sans Mono",monospace}
.size,.count,.number,.files td:nth-child(2){text-align:right;font-variant-numeric:tabular-nums;
white-space:nowrap}
.date,.files td:nth-child(3){white-space:nowrap}.files td:nth-child(4){overflow-wrap:anywhere}
section.area{border-top:2px solid #333;margin-top:1.4rem}
.area-number{color:#555;margin-right:.4rem}
.area-totals{color:#444;margin:.3rem 0}.area-totals a{margin-left:.6rem}
pre.text{font-family:"DejaVu Sans Mono",ui-monospace,Consolas,monospace;line-height:1.15;
margin:.4rem 0;overflow-x:auto}
)css";
constexpr std::string_view kStyleEnd = R"css(@media (max-width:40rem){
body{padding:0 .5rem 1rem}
table.files thead{display:none}
table.files tr{display:grid;grid-template-columns:1fr auto auto;column-gap:.8rem;
border-bottom:1px solid #ddd;padding:.3rem 0}
table.files td{border:0;padding:0}table.files td:nth-child(4){grid-column:1/-1}
pre.text{font-size:.62rem}
}
@media print{
body{max-width:none;padding:0;font-size:9.5pt}
.filter,.area-totals a{display:none}
a{color:inherit;text-decoration:none}
thead{display:table-header-group}tr{break-inside:avoid}h2{break-after:avoid}
pre.text{white-space:pre-wrap;overflow:visible}
}
)css";
constexpr std::string_view kStyle = joined_text<kStyleStart, kAnsiStyleClasses, kStyleEnd>;

// With a state of earlier runs: the "new" badge, and the new entries' section, which finish()
// writes after <main> like the header and which shows between the header and the index.
constexpr std::string_view kNewsStyle = R"css(
.new{margin-left:.4rem;padding:0 .3rem;border-radius:.25rem;background:#b00;color:#fff;
font:600 .7rem/1.3 system-ui,sans-serif;text-transform:uppercase;white-space:nowrap}
section.news{order:-1;border-top:2px solid #b00;margin-top:.6rem}th.area-name{width:11rem}
@media print{.new{background:none;color:inherit;border:1px solid}}
)css";

// Filtering and sorting; the page reads the same without it. The Content-Security-Policy
// allows this script by its hash and nothing else: change one, change the other (the browser
// test fails otherwise).
constexpr std::string_view kScript = R"js(
(function(){
var h=document.querySelector('header h1');if(h&&h.textContent)document.title=h.textContent;
var f=document.createElement('input');f.type='search';f.className='filter';
f.placeholder='Filter files';f.setAttribute('aria-label','Filter files');
document.querySelector('header').appendChild(f);
f.addEventListener('input',function(){var q=f.value.toLowerCase();
document.querySelectorAll('table.files tbody tr').forEach(function(r){
r.hidden=q!==''&&r.textContent.toLowerCase().indexOf(q)<0;});});
function key(r,i){var c=r.cells[i];if(!c)return '';var b=c.getAttribute('data-bytes');
if(b!==null)return Number(b);var t=c.querySelector('time');if(t)return t.getAttribute('datetime');
if(/count|number/.test(c.className))return Number(c.textContent.replace(/,/g,''));
return c.textContent.toLowerCase();}
document.querySelectorAll('table.files thead th,table.index thead th').forEach(function(th){
th.tabIndex=0;th.setAttribute('aria-sort','none');
function sort(){var t=th.closest('table'),b=t.tBodies[0],i=th.cellIndex,
up=th.getAttribute('aria-sort')!=='ascending',rows=Array.prototype.slice.call(b.rows);
rows.sort(function(x,y){var p=key(x,i),q=key(y,i);
if(typeof p!==typeof q){p=typeof p==='number'?-1:1;q=-p;}
return (p<q?-1:p>q?1:0)*(up?1:-1);});
rows.forEach(function(r){b.appendChild(r);});
t.querySelectorAll('thead th').forEach(function(o){o.setAttribute('aria-sort','none');});
th.setAttribute('aria-sort',up?'ascending':'descending');}
th.addEventListener('click',sort);
th.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sort();}});});
})();
)js";
constexpr std::string_view kScriptHash = "sha256-W5BoXYKPVwH9hafo9r+XIrfLUG2ogoTAW88IXyFbUbg=";

}  // namespace tovask::page_assets
