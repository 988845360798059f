#pragma once

#include <string_view>

#include "publish/ansi_style.h"

// The web site's one style sheet (site.css) and the first part of its one script (site.js,
// which the find box's script follows). Every page of the site links both; the pages read the
// same without the script, whose filter box is hidden until it runs.
namespace tovask {

// Readable on a 360 px phone (no page scrolls sideways: long names and descriptions wrap, the
// tables stack their cells, a text block scrolls inside its own box) and printable. The ANSI
// colour classes between its two parts are the single page's (ansi_style.h).
constexpr std::string_view kSiteStyleStart = R"css(
*{box-sizing:border-box}
[hidden]{display:none!important}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:76rem;padding:0 1rem 2rem;
font:16px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;color:#111;background:#fff;
overflow-wrap:break-word}
a{color:#0645ad}a:visited{color:#5a3696}
h1{font-size:1.6rem;margin:.8rem 0 .2rem;overflow-wrap:anywhere}
h2{font-size:1.2rem;margin:1.2rem 0 .5rem}
header{border-bottom:2px solid #333;padding-bottom:.5rem}
header p{margin:.2rem 0}
.board{font-size:.95rem}.board-date{color:#444}.totals,p.count{font-weight:600}
nav{margin:.5rem 0;display:flex;flex-wrap:wrap;gap:.3rem .6rem;align-items:baseline}
nav a{padding:.1rem .2rem}nav a[aria-current]{font-weight:700;color:inherit;text-decoration:none}
input[type=search]{font:inherit;padding:.35rem .55rem;width:100%;max-width:26rem;
margin:.4rem 0;border:1px solid #888;border-radius:.25rem}
button.file-order{font:inherit;margin:.4rem 0 .4rem .5rem;padding:.3rem .6rem}
table{border-collapse:collapse;width:100%;margin:.4rem 0}
th,td{padding:.15rem .45rem;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
th{background:#f2f2f2}th[tabindex]{cursor:pointer}th[tabindex]:hover{background:#e4e4e4}
th[aria-sort=ascending]::after{content:" \25B4"}th[aria-sort=descending]::after{content:" \25BE"}
table.files{table-layout:fixed}
table.files th.name{width:10rem}table.files th.size{width:7rem}table.files th.date{width:8rem}
table.files th.area{width:15rem}table.files th.seen,table.files th.first-seen{width:8rem}
td.name{font-family:ui-monospace,"DejaVu Sans Mono",monospace;overflow-wrap:anywhere}
td.name .gone{color:#8a1c1c;font-family:inherit;font-size:.85rem;font-style:italic}
td.from-disk{color:#555;font-style:italic}
td.desc,td.area{overflow-wrap:anywhere}
td.size,td.count,td.number,th.size,th.count,th.number{text-align:right;
font-variant-numeric:tabular-nums;white-space:nowrap}
td.date,td.seen,td.first-seen{white-space:nowrap}
table.index td.name{font-family:inherit}
tr:target{background:#fff3b0}
pre.text{font-family:"DejaVu Sans Mono",ui-monospace,Consolas,monospace;line-height:1.15;
margin:.4rem 0;max-width:100%;overflow-x:auto}
section.find{margin:.8rem 0}
#find-results ol{padding-left:1.8rem;margin:.3rem 0}#find-results li{margin:.35rem 0;
overflow-wrap:anywhere}
#find-results a{display:block;text-decoration:none;color:#111}
#find-results a .name{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-weight:600;
color:#0645ad;text-decoration:underline}
#find-results a .area{display:block;color:#555;font-size:.85rem}
#find-results a:hover .desc{text-decoration:underline}
#find-results [role=status]:empty{display:none}
#find-results [role=status]::after{content:" found"}.find-more{color:#555}
section.news{border-top:2px solid #b00;margin-top:1rem}
)css";
constexpr std::string_view kSiteStyleEnd = R"css(@media (max-width:40rem){
body{padding:0 .6rem 1rem}
h1{font-size:1.35rem}
input[type=search]{max-width:none}
table.files,table.files tbody,table.index,table.index tbody{display:block}
table.files thead{display:none}table.files thead:has(th[tabindex]){display:block}
table.files thead tr{display:flex;flex-wrap:wrap;gap:.3rem;border-bottom:1px solid #ddd;
padding:.2rem 0}
table.files th{border:0;padding:.15rem .5rem;border-radius:.25rem;width:auto!important}
table.files th:not([tabindex]){display:none}
table.files tr,table.index tr{display:grid;grid-template-columns:minmax(0,1fr) auto auto;
column-gap:.8rem;border-bottom:1px solid #ddd;padding:.3rem 0}
table.files td{border:0;padding:0;min-width:0}
table.files td.desc,table.files td.area{grid-column:1/-1}
table.files td.area{color:#444;font-size:.9rem}
table.index thead{display:none}
table.index tr{grid-template-columns:2.5rem minmax(0,1fr) auto}
table.index td{border:0;padding:0;min-width:0}
table.index td.name{grid-column:2/-1}
table.index td.count{grid-column:2}table.index td.size{grid-column:3}
table.index td.count,table.index td.size{color:#444;font-size:.9rem;text-align:left}
table.index td.count::before{content:"Files: "}table.index td.size::before{content:"Bytes: "}
table.news tr{grid-template-columns:minmax(0,1fr) auto auto}
table.news td.name{grid-area:1/1}table.news td.size{grid-area:1/2}table.news td.date{grid-area:1/3}
table.news td.area{grid-area:2/1/auto/3}table.news td.seen,table.news td.first-seen{grid-area:2/3;
color:#444;font-size:.9rem}table.news td.desc{grid-area:3/1/auto/-1}
pre.text{font-size:.72rem}
}
@media print{
body{max-width:none;padding:0;font-size:9.5pt}
nav,input[type=search],button.file-order,section.find{display:none!important}
header{border-bottom:1px solid #000}
a{color:inherit;text-decoration:none}
th{background:none}th[aria-sort]::after{content:none}
thead{display:table-header-group}tr{break-inside:avoid}h2{break-after:avoid}
pre.text{white-space:pre-wrap;overflow:visible}
.a{background:none;color:inherit}
}
)css";
constexpr std::string_view kSiteStyle =
    joined_text<kSiteStyleStart, kAnsiStyleClasses, kSiteStyleEnd>;

// The filter box and the column sorting of an area page and a new-files page (body
// data-page="area" or "new"); on the index the find box's script alone works. Texts from the
// files are only read (textContent) and compared, never parsed as markup.
//
// Filter: every word typed must occur in a row (case-insensitive); rows without, text blocks
// without, and tables and headings with nothing shown under them are hidden, and the status
// count is the number of rows shown. The rows' texts are lower-cased once.
// Sorting: a click (or Enter or Space) on the name, size or date heading sorts every row of
// the page: they are gathered into the first table and the text blocks hidden; the same
// heading again reverses the order, a third time (or the "File order" button) puts every row
// back where the file has it. Sizes sort by data-bytes (a row without it by a size written in
// digits and commas alone), dates by their datetime; rows without one go last.
constexpr std::string_view kSiteScript = R"js(
(function(){
'use strict';
var page=document.body&&document.body.getAttribute('data-page');
if(page!=='area'&&page!=='new')return;
var main=document.querySelector('main'),filter=document.getElementById('filter'),
status=document.querySelector('header [role=status]');
if(!main)return;
var rowClass=page==='area'?'entry':'new-entry';
var rows=[],blocks=[];
Array.prototype.forEach.call(main.querySelectorAll('table.files,pre.text,h2,h3,h4,h5,h6'),
function(el){
var b={el:el,kind:el.tagName==='TABLE'?'table':el.tagName==='PRE'?'pre':'heading',
level:0,text:'',rows:[],body:null,shown:0};
if(b.kind==='heading'){b.level=Number(el.tagName.charAt(1));}
if(b.kind==='table'){b.body=el.tBodies[0]||null;
Array.prototype.forEach.call(el.querySelectorAll('tr.'+rowClass),function(r){
var row={el:r,block:b,order:rows.length,text:null,keys:{}};rows.push(row);b.rows.push(row);});}
blocks.push(b);});
var total=rows.length,query=[],sorted=null;
function lower(el){return (el.textContent||'').toLowerCase();}
function matches(text){for(var i=0;i<query.length;i++){if(text.indexOf(query[i])<0)return false;}
return true;}
function show(el,on){if(el.hidden===on)el.hidden=!on;}
function apply(){
var count=0,i,b;
for(i=0;i<blocks.length;i++)blocks[i].shown=0;
for(i=0;i<rows.length;i++){var r=rows[i],on=true;
if(query.length){if(r.text===null)r.text=lower(r.el);on=matches(r.text);}
show(r.el,on);if(on){count++;r.block.shown++;}}
var first=null;for(i=0;i<blocks.length;i++){if(blocks[i].kind==='table'){first=blocks[i];break;}}
if(sorted&&first)first.shown=count;
for(i=0;i<blocks.length;i++){b=blocks[i];
if(b.kind==='pre'){if(sorted)b.shown=0;
else{if(query.length&&b.text==='')b.text=lower(b.el)||' ';b.shown=!query.length||matches(b.text)?1:0;}}
else if(b.kind==='table'){if(sorted&&b!==first)b.shown=0;
else if(!query.length)b.shown=1;}}
var after=[false,false,false,false,false,false,false];
for(i=blocks.length-1;i>=0;i--){b=blocks[i];
if(b.kind!=='heading'){if(b.shown)for(var k=0;k<7;k++)after[k]=true;show(b.el,b.shown>0);continue;}
if(b.text==='')b.text=lower(b.el)||' ';
var on=!sorted&&(!query.length||after[b.level]||matches(b.text));
for(var j=b.level;j<7;j++)after[j]=false;
if(on)for(var m=0;m<b.level;m++)after[m]=true;
show(b.el,on);}
if(status)status.textContent=String(query.length?count:total);}
function texts(){for(var i=0;i<rows.length;i++){if(rows[i].text===null)rows[i].text=lower(rows[i].el);}}
if(filter){filter.hidden=false;filter.addEventListener('focus',texts);
filter.addEventListener('input',function(){
var q=filter.value.toLowerCase().split(/\s+/).filter(function(w){return w!=='';});
if(q.join(' ')===query.join(' '))return;query=q;apply();});
if(filter.value)filter.dispatchEvent(new Event('input'));}

var button=document.createElement('button');
button.type='button';button.className='file-order';button.textContent='File order';
button.hidden=true;
if(filter&&filter.parentNode)filter.parentNode.insertBefore(button,filter.nextSibling);
else if(status&&status.parentNode)status.parentNode.appendChild(button);
var heads=main.querySelectorAll('table.files thead th.name,table.files thead th.size,'+
'table.files thead th.date');
function keyOf(row,field){
if(field in row.keys)return row.keys[field];
var k=null,cell=row.el.querySelector('td.'+field);
if(field==='size'){var v=row.el.getAttribute('data-bytes');
if(v===null&&cell){v=cell.textContent.trim().replace(/,/g,'');if(!/^[0-9]+$/.test(v))v=null;}
if(v!==null&&v!==''&&!isNaN(v))k=Number(v);}
else if(field==='date'){var t=cell&&cell.querySelector('time[datetime]');
if(t)k=t.getAttribute('datetime');}
else if(cell){k=lower(cell).trim();}
row.keys[field]=k;return k;}
function fieldOf(th){return /\bsize\b/.test(th.className)?'size':
/\bdate\b/.test(th.className)?'date':'name';}
function mark(field,dir){Array.prototype.forEach.call(heads,function(th){
th.setAttribute('aria-sort',field===fieldOf(th)&&dir?dir:'none');});}
function fileOrder(){
if(!sorted)return;sorted=null;
var frag=new Map();
rows.forEach(function(r){var body=r.block.body;if(!body)return;
if(!frag.has(body))frag.set(body,document.createDocumentFragment());frag.get(body).appendChild(r.el);});
frag.forEach(function(f,body){body.appendChild(f);});
mark(null,null);button.hidden=true;apply();}
function sortBy(field){
var dir=sorted&&sorted.field===field?(sorted.dir==='ascending'?'descending':null):'ascending';
if(!dir){fileOrder();return;}
var first=null;for(var i=0;i<blocks.length;i++){if(blocks[i].kind==='table'&&blocks[i].body){first=blocks[i];break;}}
if(!first)return;
var up=dir==='ascending'?1:-1;
var list=rows.slice();
list.sort(function(a,b){var p=keyOf(a,field),q=keyOf(b,field);
if(p===null||q===null){if(p!==q)return p===null?1:-1;return a.order-b.order;}
var c=p<q?-1:p>q?1:0;return c?c*up:a.order-b.order;});
var f=document.createDocumentFragment();
list.forEach(function(r){f.appendChild(r.el);});
first.body.appendChild(f);
sorted={field:field,dir:dir};mark(field,dir);button.hidden=false;apply();}
Array.prototype.forEach.call(heads,function(th){
th.tabIndex=0;th.setAttribute('aria-sort','none');
th.addEventListener('click',function(){sortBy(fieldOf(th));});
th.addEventListener('keydown',function(e){
if(e.key==='Enter'||e.key===' '||e.key==='Spacebar'){e.preventDefault();sortBy(fieldOf(th));}});});
button.addEventListener('click',fileOrder);
})();
)js";

}  // namespace tovask
