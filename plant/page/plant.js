'use strict';
// The plant's page: every value from the server goes into the page as text (textContent), never as markup.

const POLL_MS = 2000;
const SUMMARY_MS = 10000;
const SVG = 'http://www.w3.org/2000/svg';

const LOOKS = {
  'waiting': 'waiting', 'not present': 'waiting', 'identifying': 'working', 'scan a tag': 'working',
  'provisioning': 'working', 'done': 'done', 'unconfirmed': 'failed', 'failed': 'failed'
};
const WORDS = { 'failed': 'failed: take it off and put it aside', 'unconfirmed': 'unconfirmed' };
const TODO = {
  'failed': 'The key never reached the detector: check the cable and provision it again.',
  'unconfirmed': 'The detector may hold the key: reset it and provision it again, or keep it aside for a check.'
};

function $(id) { return document.getElementById(id); }

function el(tag, text, cls) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = String(text);
  if (cls) node.className = cls;
  return node;
}

function token() { return sessionStorage.getItem('plant-token') || ''; }

async function api(path) {
  const headers = token() ? { 'Authorization': 'Bearer ' + token() } : {};
  const response = await fetch(path, { headers, cache: 'no-store' });
  if (response.status === 401) {
    $('token-box').hidden = false;
    throw new Error('an access token is needed');
  }
  if (!response.ok) {
    let reason = response.statusText;
    try { reason = (await response.json()).error; } catch (e) { /* not JSON */ }
    throw new Error(reason);
  }
  return response;
}

function status(text) { $('status').textContent = text; }

function tile(port) {
  const look = port.silent ? 'silent' : port.stopped ? 'waiting' : (LOOKS[port.state] || 'waiting');
  const box = el('div', undefined, 'tile look-' + look);
  box.dataset.port = port.port;
  box.appendChild(el('div', port.port));
  const word = port.silent ? 'silent: the station stopped reporting' : port.stopped ? 'stopped' : (WORDS[port.state] || port.state);
  box.appendChild(el('div', word, 'word'));
  if (port.tag) box.appendChild(el('div', 'Tag ' + port.tag));
  if (port.serial || port.mac) box.appendChild(el('div', [port.serial, port.mac].filter(Boolean).join(' ')));
  if (port.reason) box.appendChild(el('div', 'Last failure: ' + port.reason, 'reason'));
  box.appendChild(el('div', 'since ' + new Date(port.since).toLocaleTimeString()));
  return box;
}

async function refreshStations() {
  try {
    const data = await (await api('/api/v1/stations')).json();
    const stations = new Map();
    for (const port of data.ports) {
      if (!stations.has(port.station)) stations.set(port.station, []);
      stations.get(port.station).push(port);
    }
    const root = $('stations');
    const fresh = document.createDocumentFragment();
    for (const [name, ports] of stations) {
      const box = el('div', undefined, 'station');
      box.dataset.station = name;
      box.appendChild(el('h3', name));
      const tiles = el('div', undefined, 'tiles');
      ports.forEach(p => tiles.appendChild(tile(p)));
      box.appendChild(tiles);
      fresh.appendChild(box);
    }
    if (stations.size === 0) fresh.appendChild(el('p', 'No station has reported yet.'));
    root.replaceChildren(fresh);
    status('');
  } catch (e) {
    status('Stations: ' + e.message);
  }
}

function range() {
  const now = new Date();
  const choice = $('range').value;
  if (choice === 'today') {
    const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    return { since: start.toISOString(), until: new Date(now.getTime() + 3600000).toISOString() };
  }
  if (choice === 'range' && $('since').value && $('until').value)
    return { since: new Date($('since').value).toISOString(), until: new Date($('until').value).toISOString() };
  return { since: new Date(now.getTime() - 8 * 3600000).toISOString(), until: new Date(now.getTime() + 3600000).toISOString() };
}

function query(params) {
  return Object.entries(params).map(([k, v]) => encodeURIComponent(k) + '=' + encodeURIComponent(v)).join('&');
}

function percent(value) { return value === null ? '–' : (100 * value).toFixed(1) + ' %'; }

// The summary counts by the hour of UTC; a bucket is labelled with the local time it starts at, minutes and all,
// so a zone half an hour off UTC reads 5:30, not a whole hour it does not count.
function localTime(iso) {
  const at = new Date(iso);
  return at.getHours() + ':' + String(at.getMinutes()).padStart(2, '0');
}

function chart(hours) {
  const svg = $('chart');
  const width = 720, height = 220, left = 30, bottom = 30;
  const nodes = [];
  const max = Math.max(1, ...hours.map(h => h.provisioned + h.unconfirmed + h.failed));
  const step = hours.length ? Math.min(60, (width - left) / hours.length) : 60;
  hours.forEach((h, i) => {
    let y = height - bottom;
    for (const kind of ['provisioned', 'unconfirmed', 'failed']) {
      const size = (height - bottom - 10) * h[kind] / max;
      const bar = document.createElementNS(SVG, 'rect');
      bar.setAttribute('x', left + i * step + 2);
      bar.setAttribute('y', y - size);
      bar.setAttribute('width', step - 4);
      bar.setAttribute('height', size);
      bar.setAttribute('class', 'bar-' + kind);
      bar.dataset.hour = h.hour;
      bar.dataset.count = h[kind];
      const tip = document.createElementNS(SVG, 'title');
      tip.textContent = localTime(h.hour) + ' to ' + localTime(new Date(h.hour).getTime() + 3600000) + ': ' +
        h[kind] + ' ' + kind;
      bar.appendChild(tip);
      nodes.push(bar);
      y -= size;
    }
    const label = document.createElementNS(SVG, 'text');
    label.setAttribute('x', left + i * step + 2);
    label.setAttribute('y', height - bottom + 14);
    label.setAttribute('class', 'axis');
    label.textContent = localTime(h.hour);
    nodes.push(label);
  });
  const top = document.createElementNS(SVG, 'text');
  top.setAttribute('x', 2);
  top.setAttribute('y', 14);
  top.setAttribute('class', 'axis');
  top.textContent = String(max);
  nodes.push(top);
  svg.replaceChildren(...nodes);
}

function row(cells) {
  const tr = el('tr');
  cells.forEach(c => tr.appendChild(el('td', c === undefined || c === null ? '' : c)));
  return tr;
}

async function refreshSummary() {
  const r = range();
  try {
    const data = await (await api('/api/v1/summary?' + query({ since: r.since, until: r.until, bucket: 'hour' }))).json();
    const t = data.totals;
    $('totals').textContent = `Provisioned ${t.provisioned}, unconfirmed ${t.unconfirmed}, failed ${t.failed}; ` +
      `${t.rate_per_hour.toFixed(1)} an hour; yield ${percent(t.yield)}`;
    chart(data.hours);
    $('ports').tBodies[0].replaceChildren(...data.ports.map(p =>
      row([p.station, p.port, p.provisioned, p.unconfirmed, p.failed, p.rate_per_hour.toFixed(1), percent(p.yield)])));
    const failures = [];
    for (const state of ['failed', 'unconfirmed']) {
      const list = await (await api('/api/v1/records?' + query({ since: r.since, until: r.until, state, limit: 200 }))).json();
      failures.push(...list.records);
    }
    failures.sort((a, b) => a.time < b.time ? 1 : -1);
    $('failures').tBodies[0].replaceChildren(...failures.map(f =>
      row([new Date(f.time).toLocaleString(), f.station, f.port, f.tag, f.serial, f.mac, f.state, TODO[f.state]])));
  } catch (e) {
    status('Shift: ' + e.message);
  }
}

async function download(format) {
  const r = range();
  const path = format === 'csv' ? '/api/v1/records.csv' : '/api/v1/records';
  try {
    const blob = await (await api(path + '?' + query({ since: r.since, until: r.until }))).blob();
    const link = el('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'records.' + format;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  } catch (e) {
    status('Download: ' + e.message);
  }
}

async function search(event) {
  event.preventDefault();
  const by = $('search-by').value;
  const text = $('search-text').value.trim();
  if (!text) return;
  try {
    const list = await (await api('/api/v1/records?' + query({ [by]: text, limit: 500 }))).json();
    $('search-note').textContent = list.records.length ? `${list.records.length} record${list.records.length === 1 ? "" : "s"}` : 'No detector has that ' + by + '.';
    $('history').tBodies[0].replaceChildren(...list.records.map(f =>
      row([new Date(f.time).toLocaleString(), f.station, f.port, f.operator, f.tag, f.serial, f.mac, f.state])));
  } catch (e) {
    $('search-note').textContent = e.message;
  }
}

document.addEventListener('DOMContentLoaded', () => {
  $('token-form').addEventListener('submit', event => {
    event.preventDefault();
    sessionStorage.setItem('plant-token', $('token').value.trim());
    $('token').value = '';
    $('token-box').hidden = true;
    refreshStations();
    refreshSummary();
  });
  $('range-form').addEventListener('submit', event => { event.preventDefault(); refreshSummary(); });
  $('search-form').addEventListener('submit', search);
  $('csv').addEventListener('click', event => { event.preventDefault(); download('csv'); });
  $('json').addEventListener('click', event => { event.preventDefault(); download('json'); });
  refreshStations();
  refreshSummary();
  setInterval(refreshStations, POLL_MS);
  setInterval(refreshSummary, SUMMARY_MS);
});
